// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"

namespace ombrel {

// A failure of the Noise handshake or transport. what() is the printable form,
// "NoiseException: " + message.
class NoiseException : public OmbrelError {
public:
    explicit NoiseException(const QString& message);
    const QString& message() const { return _message; }

private:
    QString _message;
};

} // namespace ombrel
