// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/LogCategories.h"

#include "core/Errors.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace ombrel {

// QtFatalMsg as the default level turns off debug, info, warning and critical alike:
// only a rule the user sets turns any of them on.
Q_LOGGING_CATEGORY(lcApp, "ombrel.app", QtFatalMsg)
Q_LOGGING_CATEGORY(lcPhone, "ombrel.phone", QtFatalMsg)
Q_LOGGING_CATEGORY(lcShare, "ombrel.share", QtFatalMsg)
Q_LOGGING_CATEGORY(lcStore, "ombrel.store", QtFatalMsg)
Q_LOGGING_CATEGORY(lcVault, "ombrel.vault", QtFatalMsg)
Q_LOGGING_CATEGORY(lcVideo, "ombrel.video", QtFatalMsg)

namespace {

bool isOurs(const QMessageLogContext& context) {
    return context.category && qstrncmp(context.category, "ombrel.", 7) == 0;
}

void writeOursOnly(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!isOurs(context)) return;
    const QString line = qFormatLogMessage(type, context, message) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

// The class of the error, without the program's namespace ("FormatError").
QString kindOf(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    QString name = QString::fromLatin1(status == 0 ? readable.get() : type.name());
    if (name.startsWith(QLatin1String("ombrel::"))) name.remove(0, 8);
    return name;
}

// The kinds whose texts are fixed words of the program's own.
bool textNamesNoFile(const std::exception& e) {
    return dynamic_cast<const FormatError*>(&e) || dynamic_cast<const AuthenticationError*>(&e) ||
           dynamic_cast<const SocketError*>(&e) || dynamic_cast<const TimeoutError*>(&e);
}

} // namespace

void keepOnlyOmbrelDiagnostics() { qInstallMessageHandler(writeOursOnly); }

QString failureForLog(std::exception_ptr failure) {
    if (!failure) return QStringLiteral("no failure");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        const QString kind = kindOf(typeid(e));
        return textNamesNoFile(e) ? kind + QLatin1String(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')')
                                  : kind;
    } catch (...) {
        return QStringLiteral("a failure of unknown kind");
    }
}

void logSwallowed(QMessageLogger::CategoryFunction category, const char* what) {
    qCWarning(category, "%s: %s", what, qUtf8Printable(failureForLog(std::current_exception())));
}

} // namespace ombrel
