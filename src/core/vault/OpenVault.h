// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/VaultNames.h"
#include "core/phone/ShellCalls.h"
#include "core/store/VaultFiles.h"
#include "core/vault/VaultUpgrade.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ombrel {

class Persistence;
class VaultShareClient;

// Why an opened vault cannot be shown.
enum class VaultOpenProblem {
    keyMismatch,       // the password does not derive this version-3 vault's name
    upgradingOnPhone,  // the program reads a vault whose upgrade was interrupted from a
                       // source it cannot change, so cannot finish the upgrade
    databaseUnreadable // no copy of a phone's or network phone's database checked out
};

// Whether the session may change a vault on this PC (the program), or only looks at
// it (developer tools).
enum class VaultAccess { changes, looksOnly };

// What the calculator's lookup found for a password.
struct VaultHit {
    QString folderName;
    QString dataDir;                           // the data folder on this PC (disk vaults)
    std::optional<VaultSecrets> secrets;       // version-3 vaults, when the lookup derived them
    std::optional<PhoneVaultLocation> phone;   // a vault on a phone attached by USB
    std::shared_ptr<VaultShareClient> network; // a vault a phone shares over the network
};

// One open vault: where it lies, its files, its database and its key. Made by the one
// opener (make, then open), held by the main frame and handed to the screens; several
// may be open at once. Used on the UI thread only.
class OpenVault {
    struct Private {};

public:
    // The opener's first half: the session and its file source, without any I/O.
    static std::shared_ptr<OpenVault> make(SecureBytes password, VaultHit hit,
                                           VaultAccess access = VaultAccess::changes);
    OpenVault(SecureBytes password, VaultHit hit, VaultAccess access, Private);
    ~OpenVault();
    OpenVault(const OpenVault&) = delete;
    OpenVault& operator=(const OpenVault&) = delete;

    // The second half: the database (opened on this PC after a worker brings the file
    // up to date, or copied read-only from the phone with progress), then the key (the
    // password's for a legacy name; the data key for a version-3 name, derived when the
    // hit's secrets are not this name's). Nothing when the vault is open; a problem leaves
    // the database open for close(). Errors other than the problems are thrown.
    QCoro::Task<std::optional<VaultOpenProblem>> open(DatabaseCopyProgress onProgress = {});

    const QString& path() const { return _path; } // "<dataDir>/<name>", "phone:/<name>", "net:/<name>"
    QString name() const;
    const QString& dataDir() const { return _dataDir; } // empty for phone and network vaults
    bool readOnly() const;
    // Whether open() copies the database (phone, network phone).
    bool copiesDatabase() const;
    // Where the vault lies, for the read-only badge; none for this PC.
    std::optional<QString> sourceName() const;
    const std::shared_ptr<VaultFiles>& files() const { return _files; }
    // Null before open().
    const std::shared_ptr<Persistence>& persistence() const { return _persistence; }
    // Null until open() succeeded.
    const AesKey& key() const { return _key; }
    const SecureBytes& password() const { return _password; }
    // The password as text, for deriving keys; empty after close().
    QString passwordText() const;
    const std::optional<VaultSecrets>& secrets() const { return _secrets; }
    // The share a network vault is read through; null for other vaults.
    const std::shared_ptr<VaultShareClient>& shareClient() const { return _shareClient; }
    bool closed() const { return _closed; }

    // The upgrade's hand-off: the vault now lives in a new folder of the same data
    // folder, with a new key and its database open there.
    void moveToUpgraded(VaultKeyResult result);
    // A password change's hand-off: as moveToUpgraded, and the session keeps the new password.
    void moveToChangedPassword(SecureBytes password, VaultKeyResult result);
    // Ends the session once: the database closed, the source closed (a network vault's
    // share says goodbye), the video addresses that read from it forgotten, the
    // password, secrets and key let go.
    void close();

    // Tests read an open vault through a source of their own.
    void _useFiles(std::shared_ptr<VaultFiles> files);

private:
    QCoro::Task<std::optional<VaultOpenProblem>> useKey();

    SecureBytes _password;
    VaultAccess _access;
    QString _dataDir;
    QString _path;
    std::optional<VaultSecrets> _secrets;
    std::shared_ptr<VaultShareClient> _shareClient;
    std::shared_ptr<VaultFiles> _files;
    std::shared_ptr<Persistence> _persistence;
    AesKey _key;
    bool _closed = false;
};

} // namespace ombrel
