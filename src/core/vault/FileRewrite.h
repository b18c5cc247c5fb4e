// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QList>
#include <QString>

#include <optional>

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

// Jobs that rewrite many files split each rewrite in two: stageRekeyToV2 writes and
// verifies a file's replacement without syncing it, and putStagedInPlace syncs a whole
// batch of them at once and only then renames each over its original. The guarantee
// is rekeyFileToV2's; the cost is one file-system sync per batch instead of one per file.
struct StagedRewrite {
    QString path;      // the original
    QString temporary; // its verified replacement; empty when the original needs none
};

// The first half of rekeyFileToV2: path + ".rekeytmp" written and verified, not synced.
// Nothing to do (an empty temporary) when the file already is version 2 under newKey;
// nothing at all when the file cannot be rewritten.
std::optional<StagedRewrite> stageRekeyToV2(const QString& path, const AesEncrypt& oldKey,
                                            const AesEncrypt& newKey);

// Syncs the staged replacements together, then renames each over its original. For each
// entry, whether its original now is (or already was) the rewritten file; a replacement
// that is not put in place is deleted, its original untouched. Folders are not synced.
QList<bool> putStagedInPlace(const QList<StagedRewrite>& staged);

namespace detail {

// Whether the key reads the file: a valid header and a first piece that is not empty.
bool readableWith(const QString& path, const AesEncrypt& key);

} // namespace detail

// Moves a version-1 file to version 2 under the same key through path + ".v2tmp".
// True for a file that is (now, or already was) version 2.
bool migrateFileToV2(const QString& path, const AesEncrypt& key);

} // namespace ombrel
