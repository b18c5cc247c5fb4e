// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/PhoneNamespace.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrel {

// A phone's app data folder.
struct PickedFolder {
    QString name; // the phone's display name
    QString id;   // item id of its "encrypted_data" folder

    bool operator==(const PickedFolder&) const = default;
};

// A vault found on a phone: a folder and its database file side by side.
struct PhoneVaultLocation {
    QString deviceName;
    QString vaultName;
    QString dbId;  // item id of vaultName + ".db"
    QString dirId; // item id of the folder named vaultName

    bool operator==(const PhoneVaultLocation&) const = default;
};

// The blocking operations on a namespace behind ShellPhone's jobs. They run on the phone
// worker only; every failure is a ShellError.

inline constexpr quint32 kPhoneChunkSize = 1024 * 1024;

namespace detail {

// Throws when the id is not one of the namespace's.
void itemFromParsingName(PhoneNamespace& ns, const QString& id);
QString displayName(PhoneNamespace& ns, const QString& id, ShellNameForm form);
QList<ShellEntry> children(PhoneNamespace& ns, const QString& id);
// Reads the whole file in chunks of at most 1 MiB, waiting out a busy device; stops
// early when onChunk returns false.
void readStream(PhoneNamespace& ns, const QString& id,
                const std::function<bool(QByteArray)>& onChunk);

} // namespace detail

// Bytes of a file read so far, of its size; called on the phone worker.
using ShellReadProgress = std::function<void(qint64 done, qint64 total)>;

namespace detail {

// Reads the whole file into one array, waiting out a busy device; tells onProgress
// the size once it is known and the count after each chunk.
QByteArray readWhole(PhoneNamespace& ns, const QString& id,
                     const ShellReadProgress& onProgress = {});
// The display name of the device above the item.
std::optional<QString> deviceName(PhoneNamespace& ns, const QString& id);
QList<PickedFolder> findPhoneDataFolders(PhoneNamespace& ns);
QStringList listVaultNames(PhoneNamespace& ns, const PickedFolder& folder);
std::optional<PhoneVaultLocation> findVaultIn(PhoneNamespace& ns, const PickedFolder& folder,
                                              const QStringList& names);

} // namespace detail

} // namespace ombrel
