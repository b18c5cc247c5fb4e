// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/PhonePersistence.h"

#include "core/store/Database.h"

#include <utility>

namespace ombrel {

// Serves a vault's database from bytes held in memory. The constructor only stores them; init()
// must run before quickCheckOk() or any read, as it opens the connection on those bytes. They must
// stay unchanged and outlive each connection that views them.
PhonePersistence::PhonePersistence(QString vaultPath, QByteArray dbBytes)
    : Persistence(std::move(vaultPath)), _dbBytes(std::move(dbBytes)) {}

// Runs before the members are destroyed, so _db no longer views _dbBytes when they go. After an
// earlier close() it does nothing.
PhonePersistence::~PhonePersistence() {
    close();
}

bool PhonePersistence::init() {
    // The bytes are held here unchanged for as long as the copy is open: no second copy.
    _db = Database::openReadOnlyView(_dbBytes);
    _opened = true;
    return true;
}

void PhonePersistence::close() {
    if (!_opened) return;
    _opened = false;
    _db.close(); // frees the copy
}

bool PhonePersistence::quickCheckOk() {
    // SQLite takes zero bytes for an empty database; a vault's database is never empty.
    if (_dbBytes.isEmpty()) return false;
    try {
        Query q(_db, "PRAGMA quick_check");
        if (!q.next() || q.text(0) != u"ok") return false;
        // A damaged database may report several rows, so a row after "ok" fails the check as well.
        return !q.next();
    } catch (const DatabaseError&) {
        return false;
    }
}

VaultCfg PhonePersistence::loadVaultCfg() {
    VaultCfg cfg = Persistence::loadVaultCfg();
    cfg.showFileNames = true;
    return cfg;
}

bool PhonePersistence::updateInDirIndex(const PositionUpdates&) {
    return true;
}

// The new connection views this object's bytes and is not tracked here: close() ends only _db, so
// the job must drop its own connection while this object still lives.
Database PhonePersistence::openWorkerConnection() const {
    return Database::openReadOnlyView(_dbBytes);
}

void PhonePersistence::storePositionsInBackground(PositionUpdates) {}

// Shared end of the write methods below. It never returns, which is why those with a bool result
// need no return statement.
void PhonePersistence::_readOnly() {
    throw UnsupportedOperation(QStringLiteral("this vault is on a phone and opened read-only"));
}

bool PhonePersistence::setDbVersion(int, const QString&) {
    _readOnly();
}
void PhonePersistence::saveVaultCfg(const VaultCfg&) {
    _readOnly();
}
void PhonePersistence::setCfgValue(const QString&, const std::optional<QString>&) {
    _readOnly();
}
void PhonePersistence::setCurrentEncVersion() {
    _readOnly();
}
bool PhonePersistence::updateFileInfo(const EncFileInfo&, const AesKey&) {
    _readOnly();
}
bool PhonePersistence::updateParentDir(const QString&, const QStringList&) {
    _readOnly();
}
void PhonePersistence::delFileInfo(const QString&) {
    _readOnly();
}
void PhonePersistence::delFolderInfoRecursive(const QString&) {
    _readOnly();
}

} // namespace ombrel
