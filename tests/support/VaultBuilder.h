// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Database.h"
#include "core/store/FileType.h"
#include "core/store/ItemTime.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace ombrel::test {

// A small real JPEG made with Qt: a seed-dependent pattern, so pictures differ.
QByteArray makeJpeg(int width, int height, unsigned seed = 1, int quality = 80);

enum class VaultKind { legacy, v3 };

// One item to put into a vault. Everything but the name has a default.
struct NewItem {
    QString name{};                 // origPath: the source path, or a folder's name
    QByteArray content{};           // a file's plaintext
    QString sourceFile{};           // or the file to read it from (streamed)
    std::optional<FileType> type{}; // default: by the name's extension
    ItemTime createTime = ItemTime::fromFields(2024, 3, 5, 14, 7, 9, 250);
    std::optional<qint64> fileSize{};      // default: the content's size
    std::optional<qint64> inDirIdx{};      // default: the next position in its folder
    std::optional<QByteArray> thumbnail{}; // default: made from a picture's content
    std::optional<int> picW{}, picH{};     // default: the picture's size
    qint64 videoDurationMs = 0;
    QString fileID{}; // default: a fresh random ID
    int format = 0;   // 1 or 2; 0 = the vault's format
};

// Writes a vault the way the phone app does: the folder named from the password
// (legacy or version 3) in the data folder, the database beside it with the
// current schema, one encrypted file per item, and each item's description
// encrypted with the vault's text cipher. Version-3 secrets are derived once per
// password and process, so tests that build many vaults stay fast.
class VaultBuilder {
public:
    VaultBuilder(const QString& dataDir, const QString& password, VaultKind kind = VaultKind::v3,
                 int fileFormat = 2);

    const QString& name() const { return _name; } // the folder name: root items' parentDir
    const QString& vaultPath() const { return _vaultPath; }
    QString dbPath() const { return _vaultPath + ".db"; }
    // The key the vault's files and texts are encrypted with.
    const AesKey& key() const { return _key; }
    // A version-3 vault's secrets, as the calculator's lookup derives them; none for a legacy vault.
    const std::optional<VaultSecrets>& secrets() const { return _secrets; }

    // Items go into the folder with the given ID (name() for the root); each
    // returns the new item's fileID.
    QString addFile(const QString& parentId, const QString& name, const QByteArray& content);
    QString addFolder(const QString& parentId, const QString& name);
    QString add(const QString& parentId, NewItem item);

    // The vault folder holding a folder item's entries.
    QString folderPath(const QString& folderId) const;
    // The path of an item's entry in the vault.
    QString itemPath(const QString& fileID) const;

    // The description JSON the phone app writes for an item.
    static QByteArray infoJson(const NewItem& item, FileType type, qint64 inDirIdx);

    void setCfg(const QString& key, const QString& value);
    // The database as written so far, for rows a test wants to bend.
    Database& db() { return _db; }

private:
    QString _name;
    QString _vaultPath;
    AesKey _key;
    std::optional<VaultSecrets> _secrets;
    int _format;
    Database _db;
    QHash<QString, QString> _folders;  // folder fileID → its vault folder
    QHash<QString, QString> _parents;  // item fileID → parent fileID
    QHash<QString, qint64> _nextIndex; // folder fileID → next position
};

} // namespace ombrel::test
