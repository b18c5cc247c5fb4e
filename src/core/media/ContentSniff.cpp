// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/ContentSniff.h"

#include "core/media/VideoProbe.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>

namespace ombrel {

namespace {

// Formats whose signature is too weak to tell them from other data: a random file
// would often pass as one of them.
bool weakSignature(const QByteArray& format) {
    return format == "tga" || format == "xbm" || format == "xpm";
}

bool isPictureFormat(const QByteArray& head) {
    QBuffer buffer;
    buffer.setData(head);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return !format.isEmpty() && !weakSignature(format);
}

// UTF-8 without control characters other than tabs, line and page breaks; a sequence
// cut off by the end of `head` is allowed.
bool isText(const QByteArray& head, bool whole) {
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
        if (u == 0x7f) return false;
    }
    QByteArrayView checked(head);
    if (!whole) {
        // Drop an incomplete last sequence: up to 3 continuation bytes after a lead byte.
        qsizetype end = head.size();
        for (int back = 1; back <= 4 && end - back >= 0; ++back) {
            const auto u = static_cast<unsigned char>(head[end - back]);
            if ((u & 0xC0) == 0x80) continue;
            if (u >= 0xC0) checked = checked.first(end - back);
            break;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    static_cast<void>(decoder.decode(checked));
    return !decoder.hasError();
}

} // namespace

ContentGuess sniffContent(const QByteArray& head, const QString& name) {
    if (head.startsWith("%PDF-")) return ContentGuess::pdf;
    if (isPictureFormat(head)) return ContentGuess::picture;
    if (isText(head, head.size() < kSniffBytes)) return ContentGuess::text;
    if (looksLikeMedia(head, name)) return ContentGuess::media;
    return ContentGuess::other;
}

} // namespace ombrel
