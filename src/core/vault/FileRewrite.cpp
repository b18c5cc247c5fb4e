// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/FileRewrite.h"

#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/vault/DurableFile.h"

#include <QFile>

namespace ombrel {

namespace {

// Rewrites vault files as version 2, under a new key or the same one. Replacements go through a
// temporary file beside the original, which is decrypted again and compared by length before a
// rename puts it in place. A single file is synced at once. In a batch, stageRekeyToV2 only starts
// the write-back, and putStagedInPlace syncs the temporaries together before it renames any.
// reencryptToV2 writes straight to its destination without reading it back.
enum class Durability { synced, writeBackStarted };

// Decrypts source and writes it to destination as version 2 under newKey; the
// plaintext bytes written, or -1 (destination deleted) on any failure.
qint64 writeRewrite(const QString& source, const AesEncrypt& oldKey, const QString& destination,
                    const AesEncrypt& newKey, Durability durability) {
    QFile out(destination);
    try {
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) return -1;
        V2Writer writer(out, newKey);
        bool sawHeader = false;
        // The callback returns true to get the next chunk and false to end the reading.
        readAndDecryptByChunk(source, oldKey, [&](const EncryptedFileHeader& header, const QByteArray& chunk) {
            sawHeader = header.valid;
            if (chunk.isEmpty()) return false;
            writer.append(chunk);
            return true;
        });
        // Thrown so that the handler below deletes the output, as it does for failed reads and
        // writes.
        if (!sawHeader) throw std::runtime_error("not a vault file");
        // finish() must come before the sync, so that whatever it still writes is covered too.
        writer.finish();
        if (durability == Durability::synced) {
            if (!syncFile(out)) throw std::runtime_error("sync failed");
        } else {
            // The data is not yet durable here; the caller must sync it before the file replaces
            // anything.
            startWriteBack(out);
        }
        out.close();
        return writer.plaintextSize();
    } catch (const std::exception&) {
        out.close();
        QFile::remove(destination);
        return -1;
    }
}

// The plaintext length of a version-2 file, or -1 when it does not decrypt.
qint64 verifiedLength(const QString& path, const AesEncrypt& key) {
    try {
        return countDecryptedV2(path, key);
    } catch (const std::exception&) {
        return -1;
    }
}

// Writes the rewrite to tmp and checks it; false (tmp deleted) when either fails.
bool writeVerified(const QString& path, const QString& tmp, const AesEncrypt& oldKey,
                   const AesEncrypt& newKey, Durability durability) {
    // Clears what an interrupted earlier run may have left under this name.
    detail::deleteQuietly(tmp);
    const qint64 written = writeRewrite(path, oldKey, tmp, newKey, durability);
    if (written < 0) return false;
    // If 5000 bytes were written but 4096 come back, the temporary is dropped. A failed check
    // gives -1, which cannot match because written is at least 0 here.
    if (verifiedLength(tmp, newKey) != written) {
        detail::deleteQuietly(tmp);
        return false;
    }
    return true;
}

// Writes the rewrite to tmp, checks it, and puts it in place of path.
bool rewriteThrough(const QString& path, const QString& tmp, const AesEncrypt& oldKey,
                    const AesEncrypt& newKey) {
    // The data must be on disk before the rename, or a power loss could leave the name on an
    // incomplete file. The folder is not synced here.
    if (!writeVerified(path, tmp, oldKey, newKey, Durability::synced)) return false;
    if (!replaceFile(tmp, path)) {
        detail::deleteQuietly(tmp);
        return false;
    }
    return true;
}

} // namespace

qint64 reencryptToV2(const QString& source, const AesEncrypt& oldKey, const QString& destination,
                     const AesEncrypt& newKey) {
    return writeRewrite(source, oldKey, destination, newKey, Durability::synced);
}

bool rekeyFileToV2(const QString& path, const AesEncrypt& oldKey, const AesEncrypt& newKey) {
    // Files already converted count as done, so a run that was interrupted can simply be repeated.
    if (isV2UnderKey(path, newKey)) return true;
    const int version = fileFormatVersion(path);
    if (version != 1 && version != 2) return false;
    // The temporary lies in the same folder, which keeps the rename within one file system.
    return rewriteThrough(path, path + ".rekeytmp", oldKey, newKey);
}

std::optional<StagedRewrite> stageRekeyToV2(const QString& path, const AesEncrypt& oldKey,
                                            const AesEncrypt& newKey) {
    // An empty temporary name tells putStagedInPlace that there is nothing to replace.
    if (isV2UnderKey(path, newKey)) return StagedRewrite{path, QString()};
    const int version = fileFormatVersion(path);
    if (version != 1 && version != 2) return std::nullopt;
    const QString tmp = path + ".rekeytmp";
    if (!writeVerified(path, tmp, oldKey, newKey, Durability::writeBackStarted)) return std::nullopt;
    return StagedRewrite{path, tmp};
}

// Gives one result per entry, in the order of staged. If the common sync fails, each entry with a
// temporary gives false and keeps its original, while entries already under the new key still give
// true.
QList<bool> putStagedInPlace(const QList<StagedRewrite>& staged) {
    QStringList written;
    for (const StagedRewrite& s : staged)
        if (!s.temporary.isEmpty()) written << s.temporary;
    const bool synced = written.isEmpty() || syncFilesTogether(written);
    QList<bool> inPlace;
    for (const StagedRewrite& s : staged) {
        if (s.temporary.isEmpty()) {
            inPlace << true;
            continue;
        }
        // An unsynced replacement never takes an original's place.
        const bool replaced = synced && replaceFile(s.temporary, s.path);
        if (!replaced) detail::deleteQuietly(s.temporary);
        inPlace << replaced;
    }
    return inPlace;
}

bool detail::readableWith(const QString& path, const AesEncrypt& key) {
    bool readable = false;
    try {
        // Stops after the first chunk, so this tests the key and not the whole file. A file
        // without content gives false.
        readAndDecryptByChunk(path, key, [&readable](const EncryptedFileHeader& header, const QByteArray& chunk) {
            readable = header.valid && !chunk.isEmpty();
            return false;
        });
    } catch (const std::exception&) {
        return false;
    }
    return readable;
}

bool migrateFileToV2(const QString& path, const AesEncrypt& key) {
    const int version = fileFormatVersion(path);
    // Only the version is looked at here, not whether key opens the file.
    if (version == 2) return true;
    if (version != 1) return false;
    // The same key serves for reading and writing, so only the format changes.
    return rewriteThrough(path, path + ".v2tmp", key, key);
}

} // namespace ombrel
