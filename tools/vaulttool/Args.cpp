// SPDX-License-Identifier: GPL-3.0-or-later
#include "Args.h"

#include "core/Errors.h"

#include <QFile>

namespace ombrel::tool {

// Splits a command line into positional arguments, kept in their order, and --name options, from
// which value() and required() read. Names listed in `flags` stand alone; others take the next
// argument even if it starts with --, and a repeated name keeps its last value.
Args::Args(const QStringList& arguments, const QStringList& flags) {
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!a.startsWith(QLatin1String("--"))) {
            _positional << a;
            continue;
        }
        const QString name = a.mid(2);
        if (flags.contains(name)) {
            _options.insert(name, QString());
            continue;
        }
        if (i + 1 >= arguments.size()) throw UsageError("option " + a.toStdString() + " needs a value");
        _options.insert(name, arguments[++i]);
    }
}

QString Args::value(const QString& name, const QString& fallback) const {
    return _options.value(name, fallback);
}

QString Args::required(const QString& name) const {
    if (!_options.contains(name)) throw UsageError("missing option --" + name.toStdString());
    return _options.value(name);
}

QString readPasswordFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw FileSystemError(f.errorString(), path);
    // Nothing is trimmed: a newline at the end of the file becomes part of the password.
    const QString password = QString::fromUtf8(f.readAll());
    if (password.isEmpty()) throw OmbrelError("the password file is empty");
    return password;
}

} // namespace ombrel::tool
