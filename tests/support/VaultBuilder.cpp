// SPDX-License-Identifier: GPL-3.0-or-later
#include "VaultBuilder.h"

#include "V1Writer.h"
#include "core/Errors.h"
#include "core/app/Util.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultNames.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace ombrel::test {

namespace {

// Builds vaults on disk for tests, with real keys, encrypted files and a filled database. The
// constructor picks the key, creates the vault folder and the database, and registers the root as
// the first known folder. After that each add writes the file or directory, completes the missing
// picture data, and stores the encrypted description as a row. A folder must be added before its
// children, because parents are looked up among the folders registered so far.
QByteArray encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality)) throw OmbrelError("cannot encode a JPEG picture");
    return bytes;
}

// Secrets per password: one derivation per process and password.
const VaultSecrets& cachedSecrets(const QString& password) {
    // The salt is made only on the first call for a password, so later vaults with that password
    // share folder name and data key. The returned reference points into the hash, and a later
    // insert may move the entry, so copy what is needed before asking for another password.
    static QHash<QString, VaultSecrets> cache;
    auto it = cache.find(password);
    if (it == cache.end())
        it = cache.insert(password, deriveVaultSecretsNow(password, newVaultSalt()));
    return *it;
}

FileType typeByName(const QString& name) {
    if (isImage(name)) return FileType::pic;
    if (isVideoFile(name)) return FileType::mov;
    // The extension is compared with its dot and in lower case, so "A.TXT" is txt. A folder is
    // never recognised by name; its type has to be set.
    const QString ext = getFileExtName(name).toLower();
    if (ext == ".txt") return FileType::txt;
    if (ext == ".pdf") return FileType::pdf;
    return FileType::na;
}

// Runs once per database file: ADD COLUMN has no IF NOT EXISTS, and the db_ver rows have fixed
// primary keys. The column inDirIdx is added after the table exists, as a separate step.
void writeSchema(Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS file_info(fileID TEXT PRIMARY KEY, parentDir TEXT, info TEXT)");
    db.exec("CREATE TABLE IF NOT EXISTS vault_cfg(key TEXT PRIMARY KEY, value TEXT)");
    db.exec("PRAGMA user_version = 1");
    db.exec("CREATE TABLE IF NOT EXISTS db_ver(ver INT PRIMARY KEY, desc TEXT)");
    db.exec("ALTER TABLE file_info ADD COLUMN inDirIdx INT DEFAULT -1");
    db.exec("INSERT INTO db_ver(ver, desc) VALUES(1, 'initial version')");
    db.exec("CREATE INDEX IF NOT EXISTS idx_parentDir ON file_info(parentDir)");
    db.exec("INSERT INTO db_ver(ver, desc) VALUES(2, 'index parentDir')");
}

QByteArray readWhole(const QString& path) {
    QFile in(path);
    openForReading(in);
    return in.readAll();
}

void writeVaultFile(const QString& path, const NewItem& item, const AesEncrypt& key, int format) {
    // Format 1 is encoded whole in memory; any other value takes the version-2 path, which reads a
    // source file one chunk at a time.
    if (format == 1) {
        writeV1File(path, item.sourceFile.isEmpty() ? item.content : readWhole(item.sourceFile),
                    key);
        return;
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(out.errorString(), path);
    V2Writer writer(out, key);
    if (item.sourceFile.isEmpty()) {
        writer.append(item.content);
    } else {
        QFile in(item.sourceFile);
        openForReading(in);
        QByteArray buffer(qsizetype(kV2ChunkSize), Qt::Uninitialized);
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
            writer.append(QByteArrayView(buffer.constData(), n));
    }
    writer.finish();
    // QFile buffers its writes, so flushing here turns a late failure, such as a full disk, into
    // an exception; the destructor would drop it silently.
    if (!out.flush()) throw FileSystemError(out.errorString(), path);
}

} // namespace

QByteArray makeJpeg(int width, int height, unsigned seed, int quality) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps one 32-bit QRgb per pixel, which is what makes the cast valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic may wrap harmlessly, and the masks below keep each channel
            // within 0 to 255. For seed 1, x = 2, y = 3: (14 + 39) * 2 + (6 ^ 1) = 113, giving red
            // 113, green 14 and blue 43.
            const unsigned v =
                (unsigned(x) * 7 + unsigned(y) * 13) * (seed + 1) + (unsigned(x * y) ^ seed);
            line[x] = qRgb(int(v & 255), int((v >> 3) & 255), int((seed * 40 + unsigned(y)) & 255));
        }
    }
    return encodeJpeg(image, quality);
}

VaultBuilder::VaultBuilder(const QString& dataDir, const QString& password, VaultKind kind,
                           int fileFormat)
    : _format(fileFormat) {
    // A legacy vault needs nothing but the password for its name and key, and _secrets stays
    // empty. A version-3 vault takes both from the cached secrets and keeps a copy of them.
    if (kind == VaultKind::legacy) {
        _name = getUserFolderName(password);
        _key = std::make_shared<AesEncrypt>(password);
    } else {
        const VaultSecrets& secrets = cachedSecrets(password);
        _name = secrets.folderName;
        _key = std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(secrets.dataKey));
        _secrets = secrets;
    }
    _vaultPath = QDir(dataDir).filePath(_name);
    if (!QDir().mkpath(_vaultPath))
        throw FileSystemError("cannot create the vault folder", _vaultPath);
    // The root is registered under its own name, so name() works as a parent ID like any added
    // folder's ID.
    _folders.insert(_name, _vaultPath);
    _db = Database::open(dbPath(), true);
    // Fixtures need no crash safety; waiting for the disk on every row would
    // make each test take a quarter of a second.
    _db.exec("PRAGMA synchronous = OFF");
    writeSchema(_db);
}

QString VaultBuilder::folderPath(const QString& folderId) const {
    const auto it = _folders.find(folderId);
    if (it == _folders.end()) throw OmbrelError("not a folder of this vault: " + folderId);
    return *it;
}

QString VaultBuilder::itemPath(const QString& fileID) const {
    // An unknown ID gives an empty parent, for which folderPath throws. The root has no parent
    // entry either, so its path comes from folderPath.
    return folderPath(_parents.value(fileID)) + "/" + fileID;
}

QString VaultBuilder::addFile(const QString& parentId, const QString& name,
                              const QByteArray& content) {
    NewItem item;
    item.name = name;
    item.content = content;
    return add(parentId, std::move(item));
}

QString VaultBuilder::addFolder(const QString& parentId, const QString& name) {
    NewItem item;
    item.name = name;
    item.type = FileType::dir;
    return add(parentId, std::move(item));
}

QByteArray VaultBuilder::infoJson(const NewItem& item, FileType type, qint64 inDirIdx) {
    const QLatin1StringView typeName = fileTypeName(type);
    // The ordered variant keeps the keys in the sequence they are set here; the plain json type
    // would sort them.
    nlohmann::ordered_json json;
    json["origFileName"] = item.name.toStdString();
    json["fileType"] = std::string(typeName.data(), std::size_t(typeName.size()));
    json["createTime"] = item.createTime.toString().toStdString();
    // An explicit size wins even when it differs from the real one, so a test can describe a file
    // wrongly on purpose.
    json["fileSize"] = item.fileSize.value_or(
        item.sourceFile.isEmpty() ? item.content.size() : QFileInfo(item.sourceFile).size());
    json["picH"] = item.picH.value_or(0);
    json["picW"] = item.picW.value_or(0);
    json["thumbnail"] = item.thumbnail.value_or(QByteArray()).toBase64().toStdString();
    json["videoDurationMs"] = item.videoDurationMs;
    json["inDirIdx"] = inDirIdx;
    return QByteArray::fromStdString(json.dump());
}

QString VaultBuilder::add(const QString& parentId, NewItem item) {
    const QString folder = folderPath(parentId);
    const FileType type = item.type.value_or(typeByName(item.name));
    // Id128 gives 32 hex digits without braces or dashes, used both as the entry's name on disk
    // and as its row key.
    if (item.fileID.isEmpty()) item.fileID = QUuid::createUuid().toString(QUuid::Id128);
    const QString path = folder + "/" + item.fileID;

    if (type == FileType::dir) {
        if (!QDir().mkpath(path)) throw FileSystemError("cannot create the folder", path);
        // Registering the directory lets later items name this folder as their parent; nested
        // folders are nested on disk too.
        _folders.insert(item.fileID, path);
    } else {
        writeVaultFile(path, item, *_key, item.format ? item.format : _format);
    }
    if (type == FileType::pic && (!item.thumbnail || !item.picW)) {
        QImage picture =
            item.sourceFile.isEmpty() ? QImage::fromData(item.content) : QImage(item.sourceFile);
        // Content that is no readable image gets a generated 96 x 64 picture, seeded by the
        // content size, so arbitrary bytes can stand in a .jpg item. Only the description uses it;
        // the stored file keeps its bytes.
        if (picture.isNull())
            picture = QImage::fromData(makeJpeg(96, 64, uint(item.content.size())));
        if (!item.picW) item.picW = picture.width();
        if (!item.picH) item.picH = picture.height();
        // Scaling fits the picture into 128 x 128 and also enlarges: 96 x 64 becomes 128 x 85.
        if (!item.thumbnail)
            item.thumbnail = encodeJpeg(
                picture.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation), 75);
    }

    // A folder's counter starts at 0 and never goes back. An explicit index 5 moves it to 6, and a
    // later explicit 2 leaves it at 6, so default positions always follow the highest one used.
    qint64& next = _nextIndex[parentId];
    const qint64 index = item.inDirIdx.value_or(next);
    next = std::max(next, index + 1);
    _parents.insert(item.fileID, parentId);

    // The description is encrypted only now that picture data and index are settled. The index is
    // stored twice, inside the encrypted text and in the plain column, and both must agree.
    const QString info = encryptText(QString::fromUtf8(infoJson(item, type, index)), *_key);
    Query(_db, "INSERT INTO file_info(fileID, parentDir, info, inDirIdx) VALUES(?, ?, ?, ?)")
        .bind(1, item.fileID)
        .bind(2, parentId)
        .bind(3, info)
        .bind(4, index)
        .run();
    return item.fileID;
}

void VaultBuilder::setCfg(const QString& key, const QString& value) {
    Query(_db, "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)")
        .bind(1, key)
        .bind(2, value)
        .run();
}

} // namespace ombrel::test
