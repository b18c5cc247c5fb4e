// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"

namespace ombrel {

// The phone refused or ended the share, or answered a request with an error.
// what() is the printable form, "ShareRefused: " + reason.
class ShareRefused : public OmbrelError {
public:
    explicit ShareRefused(const QString& reason);
    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

} // namespace ombrel
