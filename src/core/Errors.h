// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

namespace ombrel {

// Base of every error the program raises itself; what() is the text a screen shows.
class OmbrelError : public std::runtime_error {
public:
    explicit OmbrelError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Bytes that do not have the expected layout: a damaged or foreign file, a bad text.
class FormatError : public OmbrelError {
public:
    using OmbrelError::OmbrelError;
};

// A failed file-system operation; carries the path it was about.
class FileSystemError : public OmbrelError {
public:
    FileSystemError(const QString& message, const QString& path);
    const QString& path() const { return _path; }

private:
    QString _path;
};

// The AEAD cipher refused a record or text: wrong key or altered bytes.
class AuthenticationError : public OmbrelError {
public:
    AuthenticationError();
};

// A connection that cannot carry the operation any more ("share channel closed").
class SocketError : public OmbrelError {
public:
    using OmbrelError::OmbrelError;
};

// Something awaited did not happen in its time.
class TimeoutError : public OmbrelError {
public:
    using OmbrelError::OmbrelError;
};

// The text of any error, for showing it.
QString errorText(const std::exception& e);

} // namespace ombrel
