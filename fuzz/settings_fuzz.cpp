// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file ".config.json" as found in the program's folder: read, changed
// and written back the way the settings screens do.
#include "FuzzSupport.h"

#include "core/app/AppConfig.h"
#include "core/app/ProgramFolders.h"
#include "core/store/DataLocations.h"

#include <QFile>

#include <cstdlib>

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString root = fuzz::scratchFolder();
    setProgramFolders({root, root + "encrypted_data", true});
    {
        QFile file(root + ".config.json");
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    AppConfig::_forget();
    const QStringList keys = {QStringLiteral("last_data_location"),
                              QStringLiteral("show_add_vault_hint"),
                              QStringLiteral("data_locations"), QString()};
    for (const QString& key : keys) {
        AppConfig::getBool(key, true);
        AppConfig::getString(key);
        AppConfig::getStringList(key);
    }
    // What start-up and the data-folder screens make of them.
    DataLocations::all();
    DataLocations::lastUsed();
    // Changes keep what the file held besides them, and read back as written.
    AppConfig::setBool(QStringLiteral("show_add_vault_hint"), false);
    const QStringList dirs = AppConfig::getStringList(QStringLiteral("data_locations"))
                             << QStringLiteral("/tmp/x");
    AppConfig::setStringList(QStringLiteral("data_locations"), dirs);
    AppConfig::setString(QStringLiteral("last_data_location"), QStringLiteral("/tmp/y"));
    AppConfig::_forget();
    if (AppConfig::getBool(QStringLiteral("show_add_vault_hint"), true) ||
        AppConfig::getStringList(QStringLiteral("data_locations")) != dirs ||
        AppConfig::getString(QStringLiteral("last_data_location")) != QStringLiteral("/tmp/y"))
        std::abort();
    AppConfig::_forget();
    setProgramFolders({});
    return 0;
}
