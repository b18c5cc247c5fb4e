// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace ombrel::tool {

// A usage mistake; main prints it with the usage text.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "--name value" options and positional arguments of one subcommand.
class Args {
public:
    // `flags` are options that take no value.
    Args(const QStringList& arguments, const QStringList& flags = {});

    bool has(const QString& name) const { return _options.contains(name); }
    QString value(const QString& name, const QString& fallback = {}) const;
    QString required(const QString& name) const;
    const QStringList& positional() const { return _positional; }

private:
    QMap<QString, QString> _options;
    QStringList _positional;
};

// The password in a file, as UTF-8, exactly as stored (nothing stripped).
QString readPasswordFile(const QString& path);

} // namespace ombrel::tool
