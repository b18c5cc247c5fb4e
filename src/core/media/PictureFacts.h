// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace ombrel {

// The longer side of the thumbnails stored with added items: the largest grid tile
// draws them at most 400 pixels wide.
inline constexpr int kThumbnailSide = 400;

// A picture as the viewer shows it.
struct PictureFacts {
    int width = 0; // after the file's own orientation
    int height = 0;
    QByteArray thumbnail; // JPEG, the longer side at most kThumbnailSide
};

// Decodes the picture (orientation applied, scaled while decoding) and makes its
// thumbnail; none when the bytes are not a picture the decoder can show.
std::optional<PictureFacts> describePicture(const QByteArray& bytes);

// A thumbnail's stored form: the picture no longer than kThumbnailSide on either
// side, transparent parts on white, as JPEG.
QByteArray thumbnailJpeg(const QImage& picture);

} // namespace ombrel
