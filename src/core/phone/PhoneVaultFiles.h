// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/ShellCalls.h"
#include "core/store/VaultFiles.h"

#include <QHash>

namespace ombrel {

// The files of a vault on a phone attached by USB, read-only, under the paths
// "phone:/" + vault name + "/...". A path reaches the phone once its folder has been
// listed: each listing records the ids of all the folder's children.
class PhoneVaultFiles final : public VaultFiles {
public:
    PhoneVaultFiles(PhoneVaultLocation location, QString root);

    const PhoneVaultLocation& location() const { return _location; }
    const QString& root() const { return _root; }

    QCoro::Task<QList<VaultDirEntry>> list(QString path) override;
    QCoro::AsyncGenerator<QByteArray> read(QString path) override;
    QCoro::Task<QByteArray> readAll(QString path) override;
    QCoro::Task<bool> isDir(QString path) override;
    // Front to back only, the item found once: every pass (a seek back) reads the same item.
    QCoro::Task<SeekableFile> openSeekable(QString path) override;
    // The read-only copy of the phone's database (fetchPhoneDatabase).
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath,
                                                           DatabaseCopyProgress onProgress) override;
    QCoro::Task<void> close() override;
    bool copiesDatabase() const override { return true; }
    std::optional<QString> sourceName() const override { return _location.deviceName; }

    // The item id known for the path, without asking the phone.
    std::optional<QString> parsingNameOf(const QString& path) const;

    bool canVanish() const override { return true; }
    // Whether the vault's own folder still lists on the phone: false once the phone,
    // or the vault on it, has gone away.
    QCoro::Task<bool> reachable() override;

    // The item id of the path; lists its folder once when it is not known yet.
    QCoro::Task<QString> _resolve(QString path);

private:
    PhoneVaultLocation _location;
    QString _root;
    QHash<QString, QString> _ids; // entry path → item id
    QHash<QString, bool> _dirs;   // entry path → is a folder
};

} // namespace ombrel
