// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareRequest.h"

#include <QtEndian>

namespace ombrel {

// Serialises a request into a fixed header followed by the path's bytes.
QByteArray ShareRequest::encode(ShareRequestType type, std::uint32_t id, const QString& path,
                                std::uint64_t offset, std::uint32_t length) {
    const QByteArray utf8 = path.toUtf8();
    // Left uninitialized because the writes below fill it all: 1 + 4 + 8 + 4 = 17 bytes, at
    // offsets 0, 1, 5 and 13.
    QByteArray out(kHeaderSize, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(out.data());
    p[0] = uchar(type);
    qToBigEndian<std::uint32_t>(id, p + 1);
    qToBigEndian<std::uint64_t>(offset, p + 5);
    qToBigEndian<std::uint32_t>(length, p + 13);
    out.append(utf8);
    return out;
}

} // namespace ombrel
