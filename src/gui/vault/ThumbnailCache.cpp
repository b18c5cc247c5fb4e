// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/ThumbnailCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QtMath>

#include <algorithm>

namespace ombrel {

namespace {

// Decodes picture bytes into small images and keeps them in a QCache bounded by cost, keyed by
// file ID and width. An entry answers a lookup only while its stored source equals the bytes asked
// about, so new bytes under one ID lead to a new decode that replaces the entry. useFor ties the
// contents to one vault path and empties the cache when the path changes.
QString keyOf(const QString& fileID, int width) {
    return fileID + u'@' + QString::number(width);
}

} // namespace

ThumbnailCache& ThumbnailCache::instance() {
    static ThumbnailCache cache;
    return cache;
}

ThumbnailCache::ThumbnailCache() : _images(kBudgetKiB) {}

int ThumbnailCache::decodeWidth(qreal itemWidth) {
    // A tile 126 wide gives 252 and one 230 wide gives 400 instead of 460; a tile not yet sized
    // gives 1, never 0.
    return std::clamp(qRound(itemWidth * 2), 1, 400);
}

void ThumbnailCache::useFor(const QString& vaultPath) {
    if (_vault == vaultPath) return;
    _images.clear();
    _vault = vaultPath;
}

std::optional<QImage> ThumbnailCache::find(const QString& fileID, const QByteArray& bytes, int width) {
    const Entry* cached = _images.object(keyOf(fileID, width));
    if (!cached) return std::nullopt;
    // Equal addresses settle it without reading the bytes; the entry holds its own reference, so
    // the buffer's address cannot be reused meanwhile.
    if (cached->source.constData() != bytes.constData() && cached->source != bytes) return std::nullopt;
    return cached->image;
}

QImage ThumbnailCache::decode(const QString& fileID, const QByteArray& bytes, int width) {
    if (std::optional<QImage> cached = find(fileID, bytes, width)) return *cached;
    QImage image = decodeImage(bytes, width);
    // The cost is in KiB: 480,000 bytes of pixels with a 20,000-byte source cost 488. At least 1
    // is charged, so null images count too.
    const qsizetype cost = std::max<qsizetype>(1, (image.sizeInBytes() + bytes.size()) / 1024);
    _images.insert(keyOf(fileID, width), new Entry{bytes, image}, cost);
    // The local image is returned because QCache deletes an entry at once when its cost exceeds
    // the budget.
    return image;
}

void ThumbnailCache::clear() {
    _images.clear();
}

QImage ThumbnailCache::decodeImage(const QByteArray& bytes, int width) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > 2 * width)
        reader.setScaledSize(QSize(width, std::max(1, int(qint64(size.height()) * width / size.width()))));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // An orientation turn swaps the sides after the scaled read, so the width is checked again
    // here.
    if (image.width() > width) image = image.scaledToWidth(width, Qt::SmoothTransformation);
    return image;
}

} // namespace ombrel
