// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/store/VaultFiles.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QThreadPool;

namespace ombrel {

// A vault picture made ready for the screen: the decrypted file and its picture.
struct LoadedPicture {
    QByteArray bytes; // the item's plaintext; empty when the file had none to give
    QImage image;     // null when the bytes are not a picture the decoder knows
};

// The worker threads that decrypt and decode pictures for the viewer (at most the two
// pages on screen load at once).
QThreadPool* pictureWorkers();

// All plaintext of a vault file on this PC, read into one buffer sized from the file
// (a growing buffer would touch fresh memory once per doubling). A file whose header
// is not valid gives no bytes; damaged records throw what the readers throw.
QByteArray readVaultPicture(const QString& path, const AesEncrypt& key);

// Decodes picture bytes no wider than maxWidth as shown (after the file's own
// orientation), letting the decoder scale while it decodes: a 12-megapixel JPEG
// decoded to screen size costs a quarter of a full decode. Smaller pictures keep
// their size. Null when the bytes are not a picture.
QImage decodePictureScaled(const QByteArray& bytes, int maxWidth);

// The viewer's loading job for one item, all heavy work on pictureWorkers(): a file
// on this PC is read and decrypted on the worker; other sources are read whole
// through `files` and decrypted on the worker. Throws the read or decryption error.
QCoro::Task<LoadedPicture> loadVaultPicture(std::shared_ptr<VaultFiles> files, QString path,
                                            AesKey key, int maxWidth);

// Wipes and empties a decrypted picture's bytes; a buffer still shared with another
// owner is only let go.
void releasePictureBytes(QByteArray& bytes);

// Decodes bytes already decrypted, on a worker.
QCoro::Task<QImage> decodePictureOffThread(QByteArray bytes, int maxWidth);

} // namespace ombrel
