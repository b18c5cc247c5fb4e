// SPDX-License-Identifier: GPL-3.0-or-later
// A vault file as it lies on disk (or came from a phone): the header, then the
// version-1 body (AES region and XOR tail) or the version-2 records, read by the
// file readers under a fixed key.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"

#include <cstdlib>

using namespace ombrel;

namespace {

void readWith(const QString& path, const AesEncrypt& key) {
    try {
        qint64 total = 0;
        readAndDecryptByChunk(
            path, key, [&total](const EncryptedFileHeader& header, const QByteArray& chunk) {
                if (header.valid && header.version == 1 && chunk.size() > header.chunkSize + 16)
                    std::abort();
                total += chunk.size();
                return !chunk.isEmpty();
            });
    } catch (const OmbrelError&) {
    }
    try {
        isV2UnderKey(path, key);
        if (fileFormatVersion(path) == 2) countDecryptedV2(path, key);
    } catch (const OmbrelError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    try {
        EncryptedFileHeader::deserialize(bytes);
    } catch (const FormatError&) {
    }
    const QString path = fuzz::scratchFile(bytes);
    readWith(path, *fuzz::passwordKey());
    readWith(path, *fuzz::dataKey());
    return 0;
}
