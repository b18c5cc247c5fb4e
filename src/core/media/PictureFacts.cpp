// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/PictureFacts.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace ombrel {

namespace {

// Small enough for a folder of thousands of items, sharp enough for the largest tile.
constexpr int kJpegQuality = 82;
// Decoding while scaling pays off only for pictures well above the thumbnail's size;
// for smaller ones a plain decode and a scale afterwards is faster.
constexpr int kScaledDecodeFrom = 4 * kThumbnailSide;

} // namespace

std::optional<PictureFacts> describePicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes); // shares the bytes, no copy
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (stored.isValid()) {
        // Decoding at about the thumbnail's size costs a fraction of a full decode; the
        // scaled size applies to the picture as stored, before its orientation turns it.
        const int longer = std::max(stored.width(), stored.height());
        if (longer > kScaledDecodeFrom) {
            const double f = double(kThumbnailSide) / longer;
            reader.setScaledSize(QSize(std::max(1, qRound(stored.width() * f)),
                                       std::max(1, qRound(stored.height() * f))));
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    PictureFacts facts;
    const QSize full = stored.isValid() ? stored : image.size();
    facts.width = turned ? full.height() : full.width();
    facts.height = turned ? full.width() : full.height();
    facts.thumbnail = thumbnailJpeg(image);
    return facts;
}

QByteArray thumbnailJpeg(const QImage& picture) {
    if (picture.isNull()) return {};
    QImage image = picture;
    if (std::max(image.width(), image.height()) > kThumbnailSide)
        image = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) return {};
    return jpeg;
}

} // namespace ombrel
