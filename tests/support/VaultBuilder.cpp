#include "VaultBuilder.h"

#include "Errors.h"
#include "V1Writer.h"
#include "app/Util.h"
#include "crypto/TextCipher.h"
#include "crypto/V2File.h"
#include "crypto/VaultNames.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace ombrel::test {

namespace {

QByteArray encodeJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality)) throw OmbrelError("cannot encode a JPEG picture");
    return bytes;
}

// Secrets per password: one derivation per process and password.
const VaultSecrets& cachedSecrets(const QString& password) {
    static QHash<QString, VaultSecrets> cache;
    auto it = cache.find(password);
    if (it == cache.end()) it = cache.insert(password, deriveVaultSecretsNow(password, newVaultSalt()));
    return *it;
}

FileType typeByName(const QString& name) {
    if (isImage(name)) return FileType::pic;
    if (isVideoFile(name)) return FileType::mov;
    const QString ext = getFileExtName(name).toLower();
    if (ext == ".txt") return FileType::txt;
    if (ext == ".pdf") return FileType::pdf;
    return FileType::na;
}

void writeSchema(Database& db) {
    db.exec("CREATE TABLE IF NOT EXISTS file_info(fileID TEXT PRIMARY KEY, parentDir TEXT, info TEXT)");
    db.exec("CREATE TABLE IF NOT EXISTS vault_cfg(key TEXT PRIMARY KEY, value TEXT)");
    db.exec("PRAGMA user_version = 1");
    db.exec("CREATE TABLE IF NOT EXISTS db_ver(ver INT PRIMARY KEY, desc TEXT)");
    db.exec("ALTER TABLE file_info ADD COLUMN inDirIdx INT DEFAULT -1");
    db.exec("INSERT INTO db_ver(ver, desc) VALUES(1, 'initial version')");
    db.exec("CREATE INDEX IF NOT EXISTS idx_parentDir ON file_info(parentDir)");
    db.exec("INSERT INTO db_ver(ver, desc) VALUES(2, 'index parentDir')");
}

void writeVaultFile(const QString& path, const QByteArray& plain, const AesEncrypt& key, int format) {
    if (format == 1) {
        writeV1File(path, plain, key);
        return;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw FileSystemError(out.errorString(), path);
    V2Writer writer(out, key);
    writer.append(plain);
    writer.finish();
    if (!out.commit()) throw FileSystemError(out.errorString(), path);
}

} // namespace

QByteArray makeJpeg(int width, int height, unsigned seed, int quality) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned v = (unsigned(x) * 7 + unsigned(y) * 13) * (seed + 1) + (unsigned(x * y) ^ seed);
            line[x] = qRgb(int(v & 255), int((v >> 3) & 255), int((seed * 40 + unsigned(y)) & 255));
        }
    }
    return encodeJpeg(image, quality);
}

VaultBuilder::VaultBuilder(const QString& dataDir, const QString& password, VaultKind kind, int fileFormat)
    : _format(fileFormat) {
    if (kind == VaultKind::legacy) {
        _name = getUserFolderName(password);
        _key = std::make_shared<AesEncrypt>(password);
    } else {
        const VaultSecrets& secrets = cachedSecrets(password);
        _name = secrets.folderName;
        _key = std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(secrets.dataKey));
    }
    _vaultPath = QDir(dataDir).filePath(_name);
    if (!QDir().mkpath(_vaultPath)) throw FileSystemError("cannot create the vault folder", _vaultPath);
    _folders.insert(_name, _vaultPath);
    _db = Database::open(dbPath(), true);
    writeSchema(_db);
}

QString VaultBuilder::folderPath(const QString& folderId) const {
    const auto it = _folders.find(folderId);
    if (it == _folders.end()) throw OmbrelError("not a folder of this vault: " + folderId);
    return *it;
}

QString VaultBuilder::itemPath(const QString& fileID) const {
    return folderPath(_parents.value(fileID)) + "/" + fileID;
}

QString VaultBuilder::addFile(const QString& parentId, const QString& name, const QByteArray& content) {
    ItemSpec spec;
    spec.name = name;
    spec.content = content;
    return add(parentId, std::move(spec));
}

QString VaultBuilder::addFolder(const QString& parentId, const QString& name) {
    ItemSpec spec;
    spec.name = name;
    spec.type = FileType::dir;
    return add(parentId, std::move(spec));
}

QByteArray VaultBuilder::infoJson(const ItemSpec& spec, FileType type, qint64 inDirIdx) {
    const QLatin1StringView typeName = fileTypeName(type);
    nlohmann::ordered_json json;
    json["origFileName"] = spec.name.toStdString();
    json["fileType"] = std::string(typeName.data(), std::size_t(typeName.size()));
    json["createTime"] = spec.createTime.toString().toStdString();
    json["fileSize"] = spec.fileSize.value_or(spec.content.size());
    json["picH"] = spec.picH.value_or(0);
    json["picW"] = spec.picW.value_or(0);
    json["thumbnail"] = spec.thumbnail.value_or(QByteArray()).toBase64().toStdString();
    json["videoDurationMs"] = spec.videoDurationMs;
    json["inDirIdx"] = inDirIdx;
    return QByteArray::fromStdString(json.dump());
}

QString VaultBuilder::add(const QString& parentId, ItemSpec spec) {
    const QString folder = folderPath(parentId);
    const FileType type = spec.type.value_or(typeByName(spec.name));
    if (spec.fileID.isEmpty()) spec.fileID = QUuid::createUuid().toString(QUuid::Id128);
    const QString path = folder + "/" + spec.fileID;

    if (type == FileType::dir) {
        if (!QDir().mkpath(path)) throw FileSystemError("cannot create the folder", path);
        _folders.insert(spec.fileID, path);
    } else {
        writeVaultFile(path, spec.content, *_key, spec.format ? spec.format : _format);
    }
    if (type == FileType::pic && (!spec.thumbnail || !spec.picW)) {
        QImage picture = QImage::fromData(spec.content);
        if (picture.isNull()) picture = QImage::fromData(makeJpeg(96, 64, uint(spec.content.size())));
        if (!spec.picW) spec.picW = picture.width();
        if (!spec.picH) spec.picH = picture.height();
        if (!spec.thumbnail)
            spec.thumbnail = encodeJpeg(picture.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation), 75);
    }

    qint64& next = _nextIndex[parentId];
    const qint64 index = spec.inDirIdx.value_or(next);
    next = std::max(next, index + 1);
    _parents.insert(spec.fileID, parentId);

    const QString info = encryptText(QString::fromUtf8(infoJson(spec, type, index)), *_key);
    Query(_db, "INSERT INTO file_info(fileID, parentDir, info, inDirIdx) VALUES(?, ?, ?, ?)")
        .bind(1, spec.fileID)
        .bind(2, parentId)
        .bind(3, info)
        .bind(4, index)
        .run();
    return spec.fileID;
}

void VaultBuilder::setCfg(const QString& key, const QString& value) {
    Query(_db, "INSERT OR REPLACE INTO vault_cfg(key, value) VALUES(?, ?)").bind(1, key).bind(2, value).run();
}

} // namespace ombrel::test
