// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"
#include "core/store/Persistence.h"

#include <QByteArray>

namespace ombrel {

// A write asked of a vault that can only be read.
class UnsupportedOperation : public OmbrelError {
public:
    using OmbrelError::OmbrelError;
};

// The database of a vault on a phone: a whole copy of the file, opened read-only in
// memory. Reads use the same SQL as on disk; writes fail, and re-ordering items is
// accepted and dropped so that sorting a phone vault's grid works without saving.
class PhonePersistence final : public Persistence {
public:
    PhonePersistence(QString vaultPath, QByteArray dbBytes);
    // The connections read _dbBytes in place: they close before the bytes go.
    ~PhonePersistence() override;

    const QByteArray& dbBytes() const { return _dbBytes; }

    bool init() override;
    void close() override;
    // Whether the copy is whole: "PRAGMA quick_check" gives the single row "ok".
    bool quickCheckOk();

    // File names stay shown whatever the copy says.
    VaultCfg loadVaultCfg() override;
    bool updateInDirIndex(const PositionUpdates& positions) override;
    // Jobs on workers read the same bytes, without a copy of their own.
    Database openWorkerConnection() const override;
    // Positions a listing or a sort finds are not kept: the copy is never written.
    void storePositionsInBackground(PositionUpdates positions) override;

    bool setDbVersion(int ver, const QString& desc) override;
    void saveVaultCfg(const VaultCfg& cfg) override;
    void setCfgValue(const QString& key, const std::optional<QString>& value) override;
    void setCurrentEncVersion() override;
    bool updateFileInfo(const EncFileInfo& info, const AesKey& key) override;
    bool updateParentDir(const QString& newParent, const QStringList& fileIDs) override;
    void delFileInfo(const QString& fileID) override;
    void delFolderInfoRecursive(const QString& fileID) override;

private:
    [[noreturn]] static void _readOnly();

    QByteArray _dbBytes;
};

} // namespace ombrel
