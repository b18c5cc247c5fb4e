// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/DecryptAndWrite.h"

#include "core/Errors.h"
#include "core/crypto/DecryptStream.h"
#include "core/crypto/Random.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/Workers.h"
#include "core/store/Persistence.h"
#include "core/store/VaultFiles.h"
#include "core/vault/OpenVault.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>

namespace ombrel {

VaultSource VaultSource::of(const OpenVault& vault) {
    return {vault.files(), vault.persistence()};
}

bool VaultSource::onDisk() const {
    return files && files->writable();
}

namespace {

// The output could not be created at all.
class OutputRefused : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};

// One file at a time: an export is read and written in order, and a second
// thread would only make two files compete for the same disk.
QThreadPool* exportPool() {
    static QThreadPool* pool = newWorkerPool(1);
    return pool;
}

bool takenName(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// rename(2) that never replaces an existing entry. File systems without
// RENAME_NOREPLACE get a check first (a small window, not a silent overwrite).
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (takenName(to)) {
        errno = EEXIST;
        return false;
    }
    return std::rename(src.constData(), dst.constData()) == 0;
}

QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    secureRandom(raw.data(), std::size_t(raw.size()));
    return QString::fromLatin1(raw.toHex());
}

// The hidden name of a copy's plaintext while it is being written.
QString partFilePath(const QString& outputPath, const QString& tag) {
    return QFileInfo(outputPath).absolutePath() + "/.ombrel-" + tag + ".part";
}

// The plaintext while it is being written: a hidden file beside the output that
// takes the output's name on commit and is deleted in every other case.
class PartFile {
public:
    explicit PartFile(QString target) : _target(std::move(target)) {
        const QString folder = QFileInfo(_target).absolutePath();
        for (int attempt = 0;; ++attempt) {
            _file.setFileName(partFilePath(_target, randomHex(8)));
            if (_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
            if (attempt == 3 || !takenName(_file.fileName()))
                throw OutputRefused(
                    QStringLiteral("cannot write to %1: %2").arg(folder, _file.errorString()),
                    folder);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    ~PartFile() {
        if (_committed) return;
        _file.close();
        QFile::remove(_file.fileName());
    }

    void write(QByteArrayView bytes) {
        if (_file.write(bytes.data(), bytes.size()) != bytes.size())
            throw FileSystemError(_file.errorString(), _target);
    }

    void commit(ExistingOutput existing) {
        if (!_file.flush()) throw FileSystemError(_file.errorString(), _target);
        _file.close();
        const bool moved = existing == ExistingOutput::replace
                               ? std::rename(QFile::encodeName(_file.fileName()).constData(),
                                             QFile::encodeName(_target).constData()) == 0
                               : renameNoReplace(_file.fileName(), _target);
        if (!moved)
            throw FileSystemError(QStringLiteral("cannot create %1: %2")
                                      .arg(_target, QString::fromLocal8Bit(std::strerror(errno))),
                                  _target);
        _committed = true;
    }

private:
    QString _target;
    QFile _file;
    bool _committed = false;
};

// Hands progress from a worker thread to the UI thread, about once per percent.
// decryptAndWrite lets every queued call through before it returns its result.
class ProgressPoster {
public:
    explicit ProgressPoster(ProgressFn fn) : _fn(std::move(fn)) {}

    void operator()(double fraction) {
        if (!_fn || !QCoreApplication::instance()) return;
        if (fraction < 1.0 && fraction - _last < 0.01) return;
        _last = fraction;
        ProgressFn fn = _fn;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fn, fraction] { fn(fraction); }, Qt::QueuedConnection);
    }

private:
    ProgressFn _fn;
    double _last = -1.0;
};

// Resumes once the events posted to the UI thread before the call are handled.
QCoro::Task<void> afterPostedEvents() {
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    QFuture<void> reached = turn->future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn->finish(); }, Qt::QueuedConnection);
    co_await reached;
}

DecryptResult writeFromDisk(const QString& vaultFile, const QString& outputPath,
                            const AesEncrypt& key, ExistingOutput existing,
                            ProgressPoster& report) {
    try {
        const qint64 length = QFileInfo(vaultFile).size();
        PartFile part(outputPath);
        qint64 written = 0;
        readAndDecryptByChunk(
            vaultFile, key, [&](const EncryptedFileHeader& header, const QByteArray& chunk) {
                // A file without a valid header is damaged or foreign, never an empty item.
                if (!header.valid)
                    throw FormatError(length < EncryptedFileHeader::kSize
                                          ? "truncated vault file"
                                          : "not a Ombrel vault file");
                // Version 1 ends with an empty piece; a version-2 record is never the end.
                if (chunk.isEmpty()) return header.version == 2;
                part.write(chunk);
                written += chunk.size();
                report(length > 0 ? std::min(1.0, double(written) / double(length)) : 1.0);
                return true;
            });
        part.commit(existing);
        return DecryptResult::success();
    } catch (const OutputRefused& e) {
        return DecryptResult::failure(errorText(e), true);
    } catch (const std::exception& e) {
        return DecryptResult::failure(errorText(e));
    }
}

qint64 originalSize(const VaultSource& source, const QString& vaultFile, const AesKey& key) {
    if (!source.db) return 0;
    try {
        const std::optional<EncFileInfo> record =
            source.db->loadItemInfo(vaultFile.sliced(vaultFile.lastIndexOf(u'/') + 1), key);
        return record ? record->fileSize() : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

QCoro::Task<DecryptResult> writeFromStream(QString vaultFile, QString outputPath, AesKey key,
                                           ProgressFn progress, VaultSource source,
                                           ExistingOutput existing) {
    const qint64 size = originalSize(source, vaultFile, key);
    std::optional<PartFile> part;
    try {
        part.emplace(outputPath);
    } catch (const OutputRefused& e) {
        co_return DecryptResult::failure(errorText(e), true);
    } catch (const std::exception& e) {
        co_return DecryptResult::failure(errorText(e));
    }
    try {
        auto input = source.files->read(vaultFile);
        auto plain = decryptVaultStream(std::move(input), key);
        qint64 written = 0;
        auto it = co_await plain.begin();
        while (it != plain.end()) {
            part->write(*it);
            written += (*it).size();
            if (progress && size >= 1) progress(std::min(1.0, double(written) / double(size)));
            co_await ++it;
        }
        part->commit(existing);
    } catch (const std::exception& e) {
        co_return DecryptResult::failure(errorText(e));
    }
    co_return DecryptResult::success();
}

} // namespace

bool pathFitsLimits(const QString& path) {
    const QByteArray bytes = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (bytes.size() >= PATH_MAX) return false;
    for (qsizetype start = 0; start <= bytes.size();) {
        qsizetype end = bytes.indexOf('/', start);
        if (end < 0) end = bytes.size();
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

bool outputPathFitsLimits(const QString& outputPath) {
    return pathFitsLimits(outputPath) &&
           pathFitsLimits(partFilePath(outputPath, QString(16, u'0')));
}

QCoro::Task<DecryptResult> decryptAndWrite(QString vaultFile, QString outputPath, AesKey key,
                                           ProgressFn progress, VaultSource source,
                                           ExistingOutput existing) {
    if (!key || !source.files) co_return DecryptResult::failure(QStringLiteral("no vault is open"));
    if (!outputPathFitsLimits(outputPath))
        co_return DecryptResult::failure(QStringLiteral("path too long"));
    DecryptResult result;
    if (source.onDisk()) {
        auto job = [vaultFile, outputPath, key, existing,
                    report = ProgressPoster(progress)]() mutable {
            return writeFromDisk(vaultFile, outputPath, *key, existing, report);
        };
        auto future = startOnWorker(exportPool(), std::move(job));
        auto outcome = co_await future;
        result = outcome.error ? DecryptResult::failure(QStringLiteral("decryption failed"))
                               : *outcome.value;
        // A worker that ended before this coroutine got to wait resumed it at once,
        // ahead of its reports still queued: they are handed on first, so that no
        // report follows the result, however the threads were scheduled.
        if (progress) {
            auto reported = afterPostedEvents();
            co_await reported;
        }
    } else {
        auto task = writeFromStream(vaultFile, outputPath, key, progress, source, existing);
        result = co_await task;
    }
    // Progress is measured against sizes that only estimate the output (the
    // encrypted length, a recorded size): a complete file shows as complete.
    if (result.ok && progress) progress(1.0);
    co_return result;
}

} // namespace ombrel
