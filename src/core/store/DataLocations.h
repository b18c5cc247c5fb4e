// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ombrel {

// The data folders that hold vaults: the default one next to the program, then
// those the user added ("data_locations" in the settings file).
class DataLocations {
public:
    static constexpr const char* kLocationsKey = "data_locations";
    static constexpr const char* kLastUsedKey = "last_data_location";

    // The default folder first, then every stored folder not already listed.
    static QStringList all();
    // The entries of all() that exist.
    static QStringList available();
    // The names of the folders directly inside `folder` (every one counts as a
    // vault); empty when it does not exist.
    static QStringList vaultsIn(const QString& folder);
    // The folder chosen last for a new vault while it is available; else the default.
    static QString lastUsed();
    static bool isDefault(const QString& folder);

    // Adds a data folder: a folder not named "encrypted_data" gets one inside it.
    // Creates it and notes its path in it; yields the entry of all() for it.
    // Throws FileSystemError when it cannot be created.
    static QString add(const QString& folder);
    // Lets the user pick a folder and adds it; none when cancelled.
    static QCoro::Task<std::optional<QString>> pickAndAdd(QString title);
    // Forgets a folder (its vaults stay on disk) and, if it was the last used, that too.
    static void remove(const QString& folder);
    // Writes the folder's absolute path into its "location.txt"; errors are ignored.
    static void noteWhere(const QString& folder);

    // Whether two paths name one folder: "\" as "/", any case, without trailing "/".
    static bool _same(const QString& a, const QString& b);
};

} // namespace ombrel
