// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/EncFileInfo.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/crypto/TextCipher.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

[[noreturn]] void badMember(const char* name) {
    throw FormatError(
        QStringLiteral("item description: bad or missing \"%1\"").arg(QLatin1StringView(name)));
}

// A missing member comes back from value() as Undefined, which matches none of the types asked
// for, so the one type check covers absence too.
QJsonValue member(const QJsonObject& o, const char* name, QJsonValue::Type type) {
    QJsonValue v = o.value(QLatin1StringView(name));
    if (v.type() != type) badMember(name);
    return v;
}

QString stringMember(const QJsonObject& o, const char* name) {
    return member(o, name, QJsonValue::String).toString();
}

// JSON has one number type; the description's sizes and lengths are whole numbers.
qint64 intMember(const QJsonObject& o, const char* name) {
    const QJsonValue v = member(o, name, QJsonValue::Double);
    // The smallest qint64 stands for failure: toInteger() returns it when the number is not whole,
    // so 12.0 gives 12 while 12.5 is rejected. A description that really held that value would be
    // rejected as well.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 n = v.toInteger(kNotWhole);
    if (n == kNotWhole) badMember(name);
    return n;
}

} // namespace

// row.info is not carried over, so the descriptive getters of the result give the defaults until a
// description is set or adopted.
EncFileInfo EncFileInfo::fromRow(const FileInfoRow& row) {
    EncFileInfo info;
    info.fileID = row.fileID;
    info.parentDir = row.parentDir;
    info.inDirIdx = row.inDirIdx.value_or(-1);
    return info;
}

EncFileInfo EncFileInfo::fromMap(const FileInfoRow& row, const AesKey& key) {
    EncFileInfo info = fromRow(row);
    info._pendingInfo = row.info;
    info._pendingKey = key;
    info.decode();
    return info;
}

void EncFileInfo::decode() const {
    if (!_pendingInfo) return;
    decodeWith(_pendingKey.get());
}

void EncFileInfo::decodeWith(const AesEncrypt* key, bool sortFieldsOnly) const {
    if (!_pendingInfo) return;
    // The text is taken out and the record marked loaded before the steps that can fail. A second
    // read then returns at the first line instead of failing again on the same text.
    const QByteArray text = std::move(*_pendingInfo);
    _pendingInfo.reset();
    _pendingKey.reset();
    _loaded = true;
    if (!key) throw OmbrelError("no vault key");
    decodeJson(decryptTextUtf8(text, *key), sortFieldsOnly);
}

bool EncFileInfo::tryDecode() const noexcept {
    try {
        decode();
        return true;
    } catch (...) {
        logSwallowed(lcStore, "item description not decoded");
        return false;
    }
}

bool EncFileInfo::tryDecodeWith(const AesKey& key) const noexcept {
    try {
        decodeWith(key.get());
        return true;
    } catch (...) {
        logSwallowed(lcStore, "item description not decoded");
        return false;
    }
}

bool EncFileInfo::tryDecodeSortFieldsWith(const AesKey& key) const noexcept {
    try {
        // The record counts as loaded afterwards although its thumbnail is empty and its duration
        // 0, so it must not be shown or adopted by another record.
        decodeWith(key.get(), true);
        return true;
    } catch (...) {
        logSwallowed(lcStore, "item description not decoded");
        return false;
    }
}

void EncFileInfo::adoptDescription(const EncFileInfo& decoded) {
    // Fields already decoded here may have been changed by setters, so they win over the copy.
    // Identity, position and imageData are not taken from it.
    if (_loaded || _pendingInfo || !decoded._loaded) return;
    _loaded = true;
    _origPath = decoded._origPath;
    _fileType = decoded._fileType;
    _createTime = decoded._createTime;
    _fileSize = decoded._fileSize;
    _picH = decoded._picH;
    _picW = decoded._picW;
    _thumbnail = decoded._thumbnail;
    _videoDurationMs = decoded._videoDurationMs;
}

// Members are taken in the order they are written, so a fault leaves the ones
// before it decoded.
void EncFileInfo::decodeJson(const QByteArray& json, bool sortFieldsOnly) const {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) throw FormatError("item description is not a JSON object");
    const QJsonObject o = doc.object();
    _origPath = stringMember(o, "origFileName");
    // An unknown type name becomes na and decoding goes on, while a time that does not parse ends
    // it.
    _fileType = fileTypeFromName(stringMember(o, "fileType"));
    const auto time = ItemTime::parse(stringMember(o, "createTime"));
    if (!time) badMember("createTime");
    _createTime = *time;
    _fileSize = intMember(o, "fileSize");
    _picH = int(intMember(o, "picH"));
    _picW = int(intMember(o, "picW"));
    if (sortFieldsOnly) return;
    // Base64 is ASCII, where UTF-8 and Latin-1 agree; Qt converts to UTF-8 faster.
    _thumbnail = decodeBase64(stringMember(o, "thumbnail").toUtf8());
    _videoDurationMs = intMember(o, "videoDurationMs");
}

FileInfoRow EncFileInfo::toMap(const AesKey& key) const {
    // Without this, a record still pending would be written with default fields in place of its
    // real description.
    decode();
    if (!key) throw OmbrelError("no vault key");
    nlohmann::ordered_json json;
    json["origFileName"] = _origPath.toStdString();
    const QLatin1StringView typeName = fileTypeName(_fileType);
    json["fileType"] = std::string(typeName.data(), std::size_t(typeName.size()));
    json["createTime"] = _createTime.toString().toStdString();
    json["fileSize"] = _fileSize;
    json["picH"] = _picH;
    json["picW"] = _picW;
    json["thumbnail"] = _thumbnail.toBase64().toStdString();
    json["videoDurationMs"] = _videoDurationMs;
    // Written into the description but not read back by decodeJson(); a record's position comes
    // from the row's inDirIdx.
    json["inDirIdx"] = inDirIdx;
    // Compact, on one line. With replace, bytes that are not valid UTF-8 become U+FFFD, where the
    // default handler would throw.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    FileInfoRow row;
    row.fileID = fileID;
    row.parentDir = parentDir;
    row.info = encryptText(QString::fromStdString(text), *key).toUtf8();
    return row;
}

} // namespace ombrel
