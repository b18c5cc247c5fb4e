// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/PictureLoader.h"

#include "core/crypto/DecryptStream.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/Workers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <algorithm>

namespace ombrel {

// The static pool is created on the first call and then shared by loading and later decoding, so
// both compete for the same threads.
QThreadPool* pictureWorkers() {
    // Kept warm between pages: a fresh thread starts with a cold heap arena.
    static QThreadPool* pool = newWorkerPool(2, -1);
    return pool;
}

QByteArray readVaultPicture(const QString& path, const AesEncrypt& key) {
    // Room is reserved up front so that the buffer need not move while the plaintext is appended.
    QByteArray all;
    // The plaintext never exceeds the file (headers, tags and padding only add).
    all.reserve(qsizetype(std::max<qint64>(0, QFileInfo(path).size())));
    readAndDecryptByChunk(path, key, [&all](const EncryptedFileHeader&, const QByteArray& chunk) {
        // An empty chunk ends the reading; the chunks gathered before it are kept and returned.
        if (chunk.isEmpty()) return false;
        all.append(chunk);
        return true;
    });
    return all;
}

// Gives a null image when the bytes cannot be decoded. Pictures are only ever scaled down, and a
// maxWidth of 0 or less leaves the size alone.
QImage decodePictureScaled(const QByteArray& bytes, int maxWidth) {
    QBuffer buffer;
    buffer.setData(bytes); // shares the bytes, no copy
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && maxWidth > 0) {
        // The scaled size applies to the picture as stored, before its orientation turns it.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const int shownWidth = turned ? stored.height() : stored.width();
        if (shownWidth > maxWidth) {
            // A turned picture stored as 4000x3000 is shown 3000 wide; for a maxWidth of 1500, f
            // is 0.5 and the stored size becomes 2000x1500, shown 1500 wide. The minimum of 1
            // keeps a very thin picture from rounding to a side of 0.
            const double f = double(maxWidth) / shownWidth;
            reader.setScaledSize(QSize(std::max(1, qRound(stored.width() * f)),
                                       std::max(1, qRound(stored.height() * f))));
        }
    }
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

QCoro::Task<LoadedPicture> loadVaultPicture(std::shared_ptr<VaultFiles> files, QString path,
                                            AesKey key, int maxWidth) {
    // A writable source has its files on this PC, so the worker can read by path. Otherwise the
    // raw bytes are awaited from the source first, and the worker only decrypts and decodes them.
    if (files->writable()) {
        auto job = [path, key, maxWidth] {
            LoadedPicture picture;
            picture.bytes = readVaultPicture(path, *key);
            picture.image = decodePictureScaled(picture.bytes, maxWidth);
            return picture;
        };
        auto task = runOnWorker(pictureWorkers(), std::move(job));
        co_return co_await task;
    }
    auto read = files->readAll(path);
    QByteArray raw = co_await read;
    auto job = [raw = std::move(raw), key, maxWidth] {
        LoadedPicture picture;
        picture.bytes = decryptVaultBytes(raw, key);
        picture.image = decodePictureScaled(picture.bytes, maxWidth);
        return picture;
    };
    auto task = runOnWorker(pictureWorkers(), std::move(job));
    co_return co_await task;
}

void releasePictureBytes(QByteArray& bytes) {
    // Wiped only when no one else shares the buffer: data() on a shared one would first make a
    // private copy and wipe that, leaving the original bytes as they were.
    if (bytes.isDetached()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes = QByteArray();
}

QCoro::Task<QImage> decodePictureOffThread(QByteArray bytes, int maxWidth) {
    auto job = [bytes = std::move(bytes), maxWidth] {
        return decodePictureScaled(bytes, maxWidth);
    };
    auto task = runOnWorker(pictureWorkers(), std::move(job));
    co_return co_await task;
}

} // namespace ombrel
