// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace ombrel {

// The program's diagnostics, one category per subsystem. Every level of every category
// is off until the user turns it on through QT_LOGGING_RULES ("ombrel.*=true", or
// "ombrel.share.warning=true" for one). A line never carries a password, a key, or a
// name or path from inside a vault: it says what kind of thing failed.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcPhone)
Q_DECLARE_LOGGING_CATEGORY(lcShare)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcVault)
Q_DECLARE_LOGGING_CATEGORY(lcVideo)

// The message handler the program runs with, installed before anything else: the
// toolkit's own messages (its warnings included) go nowhere; the program's categories,
// on only when the user asked for them, go to standard error.
void keepOnlyOmbrelDiagnostics();

// What a log line tells of a failure: the error's kind, with its text only for kinds
// whose text never names a file (a FileSystemError's or a database error's can).
QString failureForLog(std::exception_ptr failure);

// One warning line on category: what was given up, and why. Called inside the catch
// block that gives up on the failure being handled.
void logSwallowed(QMessageLogger::CategoryFunction category, const char* what);

} // namespace ombrel
