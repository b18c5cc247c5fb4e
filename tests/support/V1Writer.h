// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QByteArray>
#include <QString>

namespace ombrel::test {

// Writes a legacy version-1 vault file, as older phone apps did: header with chunk
// size S and AES chunk count N, up to N AES pieces of S plaintext bytes each, then
// the rest XOR-masked with pwdHash. The program itself never writes this format.
QByteArray encodeV1(QByteArrayView plain, const AesEncrypt& key, qint64 chunkSize = 1048576,
                    qint64 aesChunks = 1);
void writeV1File(const QString& path, QByteArrayView plain, const AesEncrypt& key,
                 qint64 chunkSize = 1048576, qint64 aesChunks = 1);

} // namespace ombrel::test
