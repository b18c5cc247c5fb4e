// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

// The settings file ".config.json" in the program's root folder: one JSON object,
// read once and written through on every change. Keys the program does not know
// stay in the file, in their order. A damaged file reads as empty; a file that
// cannot be written leaves the change in memory for the rest of the run.
class AppConfig {
public:
    static bool getBool(const QString& key, bool defaultValue);
    static void setBool(const QString& key, bool value);
    static std::optional<QString> getString(const QString& key);
    // No value removes the key.
    static void setString(const QString& key, const std::optional<QString>& value);
    // The string elements of the stored array, in order; others are dropped.
    static QStringList getStringList(const QString& key);
    static void setStringList(const QString& key, const QStringList& list);

    // Forgets what was loaded, so that the next call reads the file of the
    // current root folder again.
    static void _forget();
};

} // namespace ombrel
