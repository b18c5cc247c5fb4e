// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include "core/crypto/SecureBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace ombrel::fuzz {

// Supplies fuzz targets with fixed keys, split input and scratch storage. Both keys are built on
// first use and shared by later inputs. The scratch file and folder sit in one temporary directory
// per process, and each call replaces what the previous one left.
const AesKey& passwordKey() {
    static const AesKey key = std::make_shared<const AesEncrypt>(QString::fromLatin1(kPassword));
    return key;
}

const AesKey& dataKey() {
    static const AesKey key = [] {
        SecureBytes bytes(32);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(0xA0 + i);
        return std::make_shared<const AesEncrypt>(AesEncrypt::fromDataKey(bytes));
    }();
    return key;
}

QList<QByteArray> piecesOf(const QByteArray& bytes, const QByteArray& sizes) {
    QList<QByteArray> pieces;
    qsizetype at = 0;
    // Each piece takes at least one byte, so the loop ends; empty input gives no pieces. Ten bytes
    // with sizes 4 and 0 split into 4, 1, 4, 1.
    for (qsizetype i = 0; at < bytes.size(); ++i) {
        const qsizetype n = sizes.isEmpty()
                                ? bytes.size()
                                : std::max(1, int(std::uint8_t(sizes[i % sizes.size()])));
        // mid() stops at the end of the data, so the last piece may be shorter.
        pieces.append(bytes.mid(at, n));
        at += n;
    }
    return pieces;
}

namespace {

QTemporaryDir& workDir() {
    // Prefer memory-backed storage: files are rewritten on every input.
    static QTemporaryDir dir(QDir("/dev/shm").exists()
                                 ? QStringLiteral("/dev/shm/ombrel-fuzz-XXXXXX")
                                 : QDir::tempPath() + "/ombrel-fuzz-XXXXXX");
    if (!dir.isValid()) std::abort();
    return dir;
}

} // namespace

QString scratchFile(const QByteArray& bytes) {
    const QString path = workDir().filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

QString scratchFolder() {
    QDir dir(workDir().filePath(QStringLiteral("folder")));
    dir.removeRecursively();
    // The folder itself was removed too, so it is created again.
    if (!dir.mkpath(QStringLiteral("."))) std::abort();
    return dir.path() + u'/';
}

} // namespace ombrel::fuzz

// Workers, coroutines and image plugins need an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Static because inputs run after this function returns and still need the application.
    static QCoreApplication app(*argc, *argv);
    return 0;
}
