// SPDX-License-Identifier: GPL-3.0-or-later
// A vault file arriving in pieces (a phone's or the network's reads): the stream
// decoder must give the same plaintext, or fail, however the bytes are split.
// The first byte says how many bytes of piece sizes follow; the rest is the file.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/crypto/DecryptStream.h"

#include <cstdlib>
#include <optional>

using namespace ombrel;

namespace {

// The plaintext, or none when the decoder refused the input.
std::optional<QByteArray> decode(const QList<QByteArray>& pieces, const AesKey& key) {
    VaultStreamDecoder decoder(key);
    std::vector<QByteArray> out;
    QByteArray all;
    try {
        for (const QByteArray& piece : pieces) {
            decoder.push(piece, out);
            for (const QByteArray& plain : out)
                all += plain;
            out.clear();
        }
        decoder.finish(out);
    } catch (const OmbrelError&) {
        return std::nullopt;
    }
    for (const QByteArray& plain : out)
        all += plain;
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const QByteArray sizes = input.pieceSizes();
    const QByteArray file = input.rest();
    for (const AesKey& key : {fuzz::passwordKey(), fuzz::dataKey()}) {
        const std::optional<QByteArray> whole = decode({file}, key);
        const std::optional<QByteArray> split = decode(fuzz::piecesOf(file, sizes), key);
        if (whole != split) std::abort();
        try {
            if (decryptVaultBytes(file, key) != whole) std::abort();
        } catch (const OmbrelError&) {
            if (whole) std::abort();
        }
    }
    return 0;
}
