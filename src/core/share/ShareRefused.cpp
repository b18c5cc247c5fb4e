// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareRefused.h"

namespace ombrel {

// Gives the base class a prefixed message and keeps the bare reason.
ShareRefused::ShareRefused(const QString& reason)
    : OmbrelError("ShareRefused: " + reason), _reason(reason) {}

} // namespace ombrel
