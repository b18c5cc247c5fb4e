// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/SecureBytes.h"

#include <QString>

namespace ombrel {

// Encodes UTF-16 text as UTF-8 straight into wiping storage, joining surrogate pairs into one code
// point before encoding and replacing lone surrogates.
SecureBytes secureUtf8(const QString& text) {
    SecureBytes out;
    // Three bytes per UTF-16 unit is the worst case (a surrogate pair needs four for two units),
    // so the vector does not reallocate while filling.
    out.reserve(std::size_t(text.size()) * 3);
    const auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out.push_back(std::uint8_t(c));
        } else if (c < 0x800) {
            out.push_back(std::uint8_t(0xC0 | (c >> 6)));
            out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For example U+20AC becomes E2 82 AC: the top 4 bits, then 6, then 6.
            out.push_back(std::uint8_t(0xE0 | (c >> 12)));
            out.push_back(std::uint8_t(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
        } else {
            out.push_back(std::uint8_t(0xF0 | (c >> 18)));
            out.push_back(std::uint8_t(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(std::uint8_t(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            put(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            // Skips the low half, which was already encoded with its high half.
            ++i;
        } else if (QChar::isSurrogate(u)) {
            put(0xFFFD); // a lone surrogate has no UTF-8 form
        } else {
            put(u);
        }
    }
    return out;
}

} // namespace ombrel
