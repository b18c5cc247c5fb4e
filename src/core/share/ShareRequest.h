// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ombrel {

// What the PC asks the phone; the value is the code on the wire (1 is reserved).
enum class ShareRequestType : std::uint8_t {
    open = 2,
    getDb = 3,
    list = 4,
    read = 5,
    bye = 6,
};

// A request, PC to phone, one per transport message: type (1 byte), id (4), offset
// (8), length (4), all big-endian, then the path in UTF-8 up to the end.
struct ShareRequest {
    static constexpr qsizetype kHeaderSize = 17;

    static QByteArray encode(ShareRequestType type, std::uint32_t id, const QString& path = {},
                             std::uint64_t offset = 0, std::uint32_t length = 0);
};

} // namespace ombrel
