// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NoiseException.h"

namespace ombrel {

// Keeps the bare message beside the prefixed text given to OmbrelError.
NoiseException::NoiseException(const QString& message)
    : OmbrelError("NoiseException: " + message), _message(message) {}

} // namespace ombrel
