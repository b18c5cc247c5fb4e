// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/crypto/EncryptedFileHeader.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace ombrel {

namespace detail {

// Continues the XOR mask of a version-1 body: byte i of the XOR region is XORed
// with pwdHash[i mod 32]; `position` carries over from piece to piece.
void xorWithHash(const QByteArray& pwdHash, char* data, qsizetype n, int& position);

} // namespace detail

// The largest chunk size a version-1 header may announce before the file is
// taken as damaged (the program wrote 1 MiB chunks).
inline constexpr qint64 kMaxV1ChunkSize = qint64(64) << 20;

using ChunkHandler = std::function<bool(const EncryptedFileHeader&, const QByteArray&)>;

// Reads a vault file of either version and hands its plaintext to onChunk piece by
// piece until it answers false:
// - header not valid: one call with empty bytes;
// - version 2: one call per record;
// - version 1: one call per (chunk size + 16)-byte piece, then one with empty bytes;
// - any other version: FormatError "unsupported vault file version N".
void readAndDecryptByChunk(const QString& path, const AesEncrypt& key, const ChunkHandler& onChunk);

// All plaintext of a vault file.
QByteArray readAndDecrypt(const QString& path, const AesEncrypt& key);

} // namespace ombrel
