#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QString>

namespace ombrel {

// Rewrites of existing vault files. Each one writes a temporary file next to the
// original, verifies it by decrypting it again, and only then replaces the original
// in one rename: whatever happens meanwhile, the original or its verified copy is there.

// Decrypts `source` (either version) under oldKey and writes it as a version-2 file
// under newKey, synced to disk. The plaintext bytes written, or -1 on any failure
// (the destination is then deleted).
qint64 reencryptToV2(const QString& source, const AesEncrypt& oldKey, const QString& destination,
                     const AesEncrypt& newKey);

// Moves a file to version 2 under newKey through path + ".rekeytmp". True when the file
// is (now, or already was) version 2 under newKey.
bool rekeyFileToV2(const QString& path, const AesEncrypt& oldKey, const AesEncrypt& newKey);

namespace detail {

// Whether the key reads the file: a valid header and a first piece that is not empty.
bool readableWith(const QString& path, const AesEncrypt& key);

} // namespace detail

// Moves a version-1 file to version 2 under the same key through path + ".v2tmp".
// True for a file that is (now, or already was) version 2.
bool migrateFileToV2(const QString& path, const AesEncrypt& key);

} // namespace ombrel
