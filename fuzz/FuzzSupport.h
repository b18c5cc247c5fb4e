// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// The entry points every fuzz target defines (libFuzzer's names).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace ombrel::fuzz {

// The password the seed files were written under (scripts/fuzz-seeds.sh).
inline constexpr char kPassword[] = "12+34";

// The key object of kPassword, as a legacy vault uses it.
const AesKey& passwordKey();
// A fixed version-3 data key.
const AesKey& dataKey();

// The input as bytes, not copied: valid while the call lasts.
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Takes fuzzer-chosen values off the front of an input; the rest is the payload.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t byte() { return _size > 0 ? (--_size, *_data++) : 0; }
    // Up to 15 piece sizes for piecesOf: a count, then that many bytes.
    QByteArray pieceSizes() {
        QByteArray sizes;
        for (int count = byte() % 16; count > 0; --count)
            sizes += char(byte());
        return sizes;
    }
    // The remaining bytes, not copied.
    QByteArray rest() { return bytesOf(_data, _size); }

private:
    const std::uint8_t* _data;
    std::size_t _size;
};

// Splits `bytes` into pieces whose sizes come from `sizes` (cycled; a 0 is taken as
// 1), as a socket or a phone read would deliver them.
QList<QByteArray> piecesOf(const QByteArray& bytes, const QByteArray& sizes);

// A file of this process under the temporary folder, holding these bytes; the same
// path on every call.
QString scratchFile(const QByteArray& bytes);
// An empty folder of this process, ending with "/"; the same path on every call.
QString scratchFolder();

} // namespace ombrel::fuzz
