// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/store/FileType.h"
#include "core/store/ItemTime.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ombrel {

// One file_info row as read or to be written. `info` is the encrypted
// description as its UTF-8 text.
struct FileInfoRow {
    QString fileID;
    QString parentDir;
    std::optional<qint64> inDirIdx;
    std::optional<QByteArray> info;
};

// One vault item. A record starts as a stub (identity and position only), gets its
// encrypted description as `pendingInfo` with the key of its vault, and decodes it on
// the first read of a descriptive field, so a folder of thousands of items costs
// nothing until shown.
class EncFileInfo {
public:
    EncFileInfo() = default;

    // A stub: no description, not loaded; a missing inDirIdx gives -1.
    static EncFileInfo fromRow(const FileInfoRow& row);
    // A whole row, decoded at once with the vault's key; decoding errors are thrown
    // (the record is not returned then).
    static EncFileInfo fromMap(const FileInfoRow& row, const AesKey& key);
    // The row to store: fileID, parentDir and the description encrypted with the
    // vault's key. Carries no inDirIdx. Throws OmbrelError without a key.
    FileInfoRow toMap(const AesKey& key) const;

    QString fileID;
    QString parentDir;
    qint64 inDirIdx = -1;
    // The decrypted picture while the viewer shows the item; never stored.
    QByteArray imageData;

    const std::optional<QByteArray>& pendingInfo() const { return _pendingInfo; }
    // The encrypted description and the key it is decoded with, its vault's.
    void setPendingInfo(QByteArray encrypted, AesKey key) {
        _pendingInfo = std::move(encrypted);
        _pendingKey = std::move(key);
    }
    bool loaded() const { return _loaded; }

    // Decodes pendingInfo if present, with the key given with it (OmbrelError without
    // one). On failure the record stays loaded with the fields decoded before the fault
    // and defaults for the rest, and the error is thrown once; later reads see those values.
    void decode() const;
    // decode() for readers that show what there is: false when it failed.
    bool tryDecode() const noexcept;
    // tryDecode() with a given key instead of the one given with the description, for
    // records decoded on a worker thread.
    bool tryDecodeWith(const AesKey& key) const noexcept;
    // tryDecodeWith() that stops before the thumbnail, for a record made only to
    // read sort keys: every field a sort reads comes before it.
    bool tryDecodeSortFieldsWith(const AesKey& key) const noexcept;
    // Takes the decoded description of a copy of this item (decoded elsewhere) when
    // this record has none yet: no decoded fields and nothing pending.
    void adoptDescription(const EncFileInfo& decoded);

    // The descriptive fields; each read decodes first.
    const QString& origPath() const { return (decode(), _origPath); }
    FileType fileType() const { return (decode(), _fileType); }
    const ItemTime& createTime() const { return (decode(), _createTime); }
    qint64 fileSize() const { return (decode(), _fileSize); }
    int picH() const { return (decode(), _picH); }
    int picW() const { return (decode(), _picW); }
    const QByteArray& thumbnail() const { return (decode(), _thumbnail); }
    qint64 videoDurationMs() const { return (decode(), _videoDurationMs); }

    // Setters decode first, so a pending description cannot overwrite them later.
    void setOrigPath(QString value) { decode(), _origPath = std::move(value); }
    void setFileType(FileType value) { decode(), _fileType = value; }
    void setCreateTime(ItemTime value) { decode(), _createTime = value; }
    void setFileSize(qint64 value) { decode(), _fileSize = value; }
    void setPicSize(int width, int height) { decode(), _picW = width, _picH = height; }
    void setThumbnail(QByteArray value) { decode(), _thumbnail = std::move(value); }
    void setVideoDurationMs(qint64 value) { decode(), _videoDurationMs = value; }

private:
    void decodeWith(const AesEncrypt* key, bool sortFieldsOnly = false) const;
    void decodeJson(const QByteArray& json, bool sortFieldsOnly) const;

    mutable std::optional<QByteArray> _pendingInfo;
    mutable AesKey _pendingKey;
    mutable bool _loaded = false;
    mutable QString _origPath;
    mutable FileType _fileType = FileType::na;
    mutable ItemTime _createTime;
    mutable qint64 _fileSize = 0;
    mutable int _picH = 0;
    mutable int _picW = 0;
    mutable QByteArray _thumbnail;
    mutable qint64 _videoDurationMs = 0;
};

// Records are shared: the folder list, the selection and the viewers see one object.
using EncFileInfoPtr = std::shared_ptr<EncFileInfo>;

} // namespace ombrel
