// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"

namespace ombrel {

// Stores messages as UTF-8 bytes, which is what std::runtime_error can hold, and decodes them as
// UTF-8 again when an error is shown.
OmbrelError::OmbrelError(const QString& message) : std::runtime_error(message.toStdString()) {}

FileSystemError::FileSystemError(const QString& message, const QString& path)
    : OmbrelError(message), _path(path) {}

AuthenticationError::AuthenticationError() : OmbrelError("message authentication failed") {}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace ombrel
