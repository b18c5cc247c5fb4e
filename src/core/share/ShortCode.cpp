// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShortCode.h"

#include "core/Errors.h"

namespace ombrel {

// Packs the hash's leading bits into one number and reads it five bits at a time.
QString shortCode(QByteArrayView h) {
    if (h.size() < 3) throw FormatError("bad handshake hash");
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    const auto* b = reinterpret_cast<const unsigned char*>(h.data());
    // Bytes FF 00 80 give 0xFF008, whose groups 31, 28, 0 and 8 read "ZW-08"; the low half of the
    // third byte is dropped.
    const std::uint32_t d = std::uint32_t(b[0]) << 12 | std::uint32_t(b[1]) << 4 | b[2] >> 4;
    QString code;
    for (int shift : {15, 10, 5, 0}) {
        if (shift == 5) code += u'-';
        code += QLatin1Char(kAlphabet[(d >> shift) & 31]);
    }
    return code;
}

} // namespace ombrel
