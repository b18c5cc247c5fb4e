// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/OpenVault.h"

#include "core/Errors.h"
#include "core/crypto/Workers.h"
#include "core/phone/PhoneVaultFiles.h"
#include "core/phone/ShellError.h"
#include "core/share/NetworkVaultFiles.h"
#include "core/share/ShareChannel.h"
#include "core/share/VaultShareClient.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/store/StoreWorkers.h"
#include "core/vault/AddToVault.h"
#include "core/vault/ItemActions.h"
#include "core/vault/RekeyMarker.h"
#include "core/video/StreamAddresses.h"

#include <QFileInfo>

#include <utility>

namespace ombrel {

std::shared_ptr<OpenVault> OpenVault::make(SecureBytes password, VaultHit hit, VaultAccess access) {
    return std::make_shared<OpenVault>(std::move(password), std::move(hit), access, Private{});
}

OpenVault::OpenVault(SecureBytes password, VaultHit hit, VaultAccess access, Private)
    : _password(std::move(password)), _access(access), _secrets(std::move(hit.secrets)) {
    if (hit.network) {
        _path = QStringLiteral("net:/") + hit.folderName;
        const QString phoneName = hit.network->channel()->peerName();
        _shareClient = hit.network;
        _files = std::make_shared<NetworkVaultFiles>(std::move(hit.network), _path, phoneName);
    } else if (hit.phone) {
        _path = QStringLiteral("phone:/") + hit.folderName;
        _files = std::make_shared<PhoneVaultFiles>(*std::move(hit.phone), _path);
    } else {
        _dataDir = std::move(hit.dataDir);
        _path = _dataDir + QLatin1Char('/') + hit.folderName;
        _files = access == VaultAccess::changes ? DiskVaultFiles::instance() : DiskVaultFiles::unchanging();
    }
}

OpenVault::~OpenVault() = default;

QString OpenVault::name() const {
    return QFileInfo(_path).fileName();
}

bool OpenVault::readOnly() const {
    return !_files->writable();
}

bool OpenVault::copiesDatabase() const {
    return _files->copiesDatabase();
}

std::optional<QString> OpenVault::sourceName() const {
    return _files->sourceName();
}

QString OpenVault::passwordText() const {
    return QString::fromUtf8(view(_password));
}

QCoro::Task<std::optional<VaultOpenProblem>> OpenVault::open(DatabaseCopyProgress onProgress) {
    if (_closed) throw OmbrelError(QStringLiteral("the vault was closed"));
    const bool copies = copiesDatabase();
    std::shared_ptr<Persistence> db;
    auto opening = _files->openDatabase(_path, std::move(onProgress));
    try {
        db = co_await opening;
    } catch (const ShellError&) {
        // The phone went away, or never let the file be read: said as an unreadable
        // database rather than as the Shell's code.
        if (!copies) throw;
    }
    if (_closed) {
        if (db) db->close();
        co_return std::nullopt;
    }
    // A copy that fails every check is not shown: a torn database would show a wrong
    // or partial vault as if it were whole.
    if (!db) co_return VaultOpenProblem::databaseUnreadable;
    _persistence = std::move(db);
    if (_files->writable() && !_dataDir.isEmpty()) {
        // Files of an add run that was killed before they were put in place.
        auto cleaning = runOnWorker(folderPool(), [path = _path] {
            removeAddLeftovers(path);
            return true;
        });
        co_await cleaning;
        if (_closed) co_return std::nullopt;
    }
    auto keying = useKey();
    co_return co_await keying;
}

QCoro::Task<std::optional<VaultOpenProblem>> OpenVault::useKey() {
    const QString folderName = name();
    // Looking only never upgrades: the vault is read as its name's key finds it.
    if (_access == VaultAccess::changes && readOnly() &&
        _persistence->loadCfgValue(QStringLiteral("upgrade")).has_value())
        co_return VaultOpenProblem::upgradingOnPhone;
    const std::optional<QByteArray> salt = saltOfVaultName(folderName);
    if (!salt) {
        // A legacy vault keeps the password's cipher.
        _key = std::make_shared<const AesEncrypt>(passwordText());
        co_return std::nullopt;
    }
    if (_secrets && _secrets->folderName != folderName) {
        // The lookup found a vault in the middle of a password change by its other name.
        if (const auto marker = loadRekeyMarker(_persistence->database())) {
            const auto keys = unwrapRekeyKeys(*marker, *_secrets);
            if (keys && (folderName == marker->fromName || folderName == marker->toName)) {
                _key = folderName == marker->fromName ? keys->from : keys->to;
                co_return std::nullopt;
            }
        }
    }
    if (!_secrets || _secrets->folderName != folderName) {
        auto derivation = deriveVaultSecrets(passwordText(), *salt);
        VaultSecrets derived = co_await derivation;
        if (_closed) co_return std::nullopt;
        if (derived.folderName != folderName) co_return VaultOpenProblem::keyMismatch;
        _secrets = std::move(derived);
    }
    _key = std::make_shared<const AesEncrypt>(AesEncrypt::fromDataKey(_secrets->dataKey));
    co_return std::nullopt;
}

void OpenVault::moveToUpgraded(VaultKeyResult result) {
    _path = _dataDir + QLatin1Char('/') + result.folderName;
    _persistence = std::move(result.persistence);
    _key = std::move(result.key);
    // The secrets were the old name's; the new name's are not kept.
    _secrets.reset();
}

void OpenVault::moveToChangedPassword(SecureBytes password, VaultKeyResult result) {
    moveToUpgraded(std::move(result));
    _password = std::move(password);
}

void OpenVault::close() {
    if (_closed) return;
    _closed = true;
    if (_persistence) _persistence->close();
    // Copies handed to other programs live until the vault is left.
    if (!readOnly()) cleanupShareCacheFiles(_path);
    // No address of this vault's videos opens any more.
    forgetStreamAddresses(_files.get());
    auto closing = _files->close(); // not awaited: a new vault may open while it finishes
    // A network phone's share lasts as long as its vault is open.
    if (_shareClient) {
        auto leaving = _shareClient->bye();
    }
    _password = SecureBytes();
    _secrets.reset();
    _key.reset();
}

void OpenVault::_useFiles(std::shared_ptr<VaultFiles> files) {
    _files = std::move(files);
}

} // namespace ombrel
