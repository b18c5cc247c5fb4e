// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QString>

#include <optional>

namespace ombrel {

// The decoded thumbnails of the shown vault's tiles, in memory only and bounded;
// emptied when the grid of another vault is shown, and by the grid when its vault is
// left. Decrypted pictures never reach a disk cache.
class ThumbnailCache {
public:
    static ThumbnailCache& instance();

    // The width tiles decode thumbnails at for a tile width: twice the tile
    // (sharp on high-density screens), rounded, kept between 1 and 400.
    static int decodeWidth(qreal itemWidth);

    // The decoded thumbnail of an item at most `width` pixels wide; none when these
    // bytes have not been decoded yet (a folder's cover can change under one ID).
    // An undecodable thumbnail is a null image.
    std::optional<QImage> find(const QString& fileID, const QByteArray& bytes, int width);
    // Decodes (when not cached), keeps and returns the thumbnail; a null image when
    // the bytes are no picture.
    QImage decode(const QString& fileID, const QByteArray& bytes, int width);

    // The grid of the vault at `vaultPath` is shown: what was kept for another vault goes.
    void useFor(const QString& vaultPath);
    void clear();
    qsizetype count() const { return _images.count(); }

    // Small thumbnails decode faster at full size and are scaled afterwards;
    // only large ones are decoded scaled.
    static QImage decodeImage(const QByteArray& bytes, int width);

private:
    ThumbnailCache();

    static constexpr qsizetype kBudgetKiB = 128 * 1024;

    struct Entry {
        QByteArray source; // shares the record's bytes: compared by address first
        QImage image;
    };
    QCache<QString, Entry> _images;
    QString _vault;
};

} // namespace ombrel
