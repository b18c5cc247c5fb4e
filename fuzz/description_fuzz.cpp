// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypted texts of a vault database and the item description inside them.
// The first byte picks the key (password key or data key) and whether the rest is
// the stored text itself or the JSON of a description, which is then encrypted as
// the phone app would store it.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/crypto/TextCipher.h"
#include "core/store/EncFileInfo.h"

#include <algorithm>
#include <cstdlib>

using namespace ombrel;

namespace {

void readRecord(const QByteArray& stored, const AesKey& key) {
    EncFileInfo sortOnly =
        EncFileInfo::fromRow({QStringLiteral("id"), QStringLiteral("/"), 0, std::nullopt});
    sortOnly.setPendingInfo(stored, key);
    sortOnly.tryDecodeSortFieldsWith(key);

    EncFileInfo info =
        EncFileInfo::fromRow({QStringLiteral("id"), QStringLiteral("/"), 0, std::nullopt});
    info.setPendingInfo(stored, key);
    const bool ok = info.tryDecodeWith(key);
    // Every field reads, whether the description was whole or not.
    (void)info.origPath().size();
    (void)info.thumbnail().size();
    (void)info.createTime().toQDateTime();
    (void)fileTypeName(info.fileType());
    if (!ok) return;
    // A rename or move stores the time again as text: it must read back the same.
    const std::optional<ItemTime> again = ItemTime::parse(info.createTime().toString());
    if (!again || again->toString() != info.createTime().toString()) std::abort();
    // And the record written back must decode to the same fields.
    const FileInfoRow row = info.toMap(key);
    const EncFileInfo back = EncFileInfo::fromMap(row, key);
    if (back.fileSize() != info.fileSize() || back.thumbnail() != info.thumbnail() ||
        back.picW() != info.picW() || back.picH() != info.picH() ||
        back.videoDurationMs() != info.videoDurationMs() || back.fileType() != info.fileType())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t mode = input.byte();
    const QByteArray rest = input.rest();
    const AesKey& key = mode & 1 ? fuzz::dataKey() : fuzz::passwordKey();
    if (mode & 2) {
        const QString json = QString::fromUtf8(rest);
        readRecord(encryptText(json, *key).toUtf8(), key);
        return 0;
    }
    try {
        const QByteArray utf8 = decryptTextUtf8(rest, *key);
        // The text form reads the same plaintext (stored texts are ASCII).
        if (std::all_of(rest.begin(), rest.end(), [](char c) { return c > 0; }) &&
            decryptText(QString::fromLatin1(rest), *key).toUtf8() != utf8)
            std::abort();
    } catch (const OmbrelError&) {
    }
    readRecord(QByteArray(rest), key);
    return 0;
}
