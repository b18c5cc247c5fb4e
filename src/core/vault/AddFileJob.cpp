// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/AddFileJob.h"

#include "core/crypto/ScratchBuffer.h"
#include "core/crypto/V2File.h"
#include "core/media/ContentSniff.h"
#include "core/media/PictureFacts.h"
#include "core/media/VideoProbe.h"
#include "core/vault/DurableFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace ombrel {

void AddRunSignals::addBytes(qint64 n) {
    bytesDone.fetch_add(n);
    if (wake && !wakePending.exchange(true)) wake();
}

namespace {

// Pictures larger than this are stored without a thumbnail rather than held whole.
constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;
// How much is written before its write-back is started.
constexpr qint64 kWritebackStep = 8LL * 1024 * 1024;

qint64 modifiedNs(const struct stat& st) {
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// An open source file, read front to back.
class SourceFile {
public:
    explicit SourceFile(const QString& path) {
        // Not blocking on open: a pipe put in the file's place must not hang the job.
        _fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (_fd < 0) {
            problem = errno == ENOENT || errno == ENOTDIR ? SourceProblem::gone : SourceProblem::unreadable;
            return;
        }
        if (::fstat(_fd, &opened) != 0) {
            problem = SourceProblem::unreadable;
        } else if (!S_ISREG(opened.st_mode)) {
            problem = SourceProblem::notAFile;
        } else if (opened.st_size == 0) {
            problem = SourceProblem::empty;
        } else {
            ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) & ~O_NONBLOCK);
            ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
    }
    ~SourceFile() {
        if (_fd >= 0) ::close(_fd);
    }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // Up to `max` bytes into `out` (resized to what was read); false on a read error.
    bool read(QByteArray& out, qsizetype max) {
        out.resize(max);
        qsizetype got = 0;
        while (got < max) {
            const ssize_t n = ::read(_fd, out.data() + got, std::size_t(max - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            got += n;
        }
        out.resize(got);
        return true;
    }

    // Whether the file still has the size and time it had when opened.
    bool unchanged(qint64 bytesRead) const {
        struct stat now {};
        return ::fstat(_fd, &now) == 0 && now.st_size == opened.st_size &&
               modifiedNs(now) == modifiedNs(opened) && bytesRead == opened.st_size;
    }

    SourceProblem problem = SourceProblem::none;
    struct stat opened {};

private:
    int _fd = -1;
};

// The V2 file being written; deleted unless it was put in place.
class PendingItem {
public:
    PendingItem(const QString& tmp, const AesEncrypt& key) : _tmp(tmp), _file(tmp) {
        if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            problem = SourceProblem::writeFailed;
            return;
        }
        _writer.emplace(_file, key);
    }
    ~PendingItem() {
        if (_placed) return;
        _file.close();
        detail::deleteQuietly(_tmp);
    }
    PendingItem(const PendingItem&) = delete;
    PendingItem& operator=(const PendingItem&) = delete;

    void append(QByteArrayView plain) {
        _writer->append(plain);
        _unflushed += plain.size();
        if (_unflushed >= kWritebackStep) {
            // Starts writing back what is written so far without waiting for it, so the
            // final sync of a large file waits for its tail only.
            ::sync_file_range(_file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            _unflushed = 0;
        }
    }

    // Syncs the file and renames it to its entry. The entry's folder is synced by the
    // run, once per folder.
    bool place(const QString& target) {
        _writer->finish();
        // The identifier was checked against the database; an entry of that name that
        // is not in it is not replaced.
        if (QFileInfo::exists(target)) return false;
        if (!syncFile(_file)) return false;
        _file.close();
        if (!replaceFile(_tmp, target)) return false;
        _placed = true;
        return true;
    }

    // Why writing failed: a full disk is told apart from other failures.
    SourceProblem writeProblem() const {
        return _file.error() == QFileDevice::ResourceError || errno == ENOSPC ? SourceProblem::diskFull
                                                                             : SourceProblem::writeFailed;
    }

    SourceProblem problem = SourceProblem::none;

private:
    QString _tmp;
    QFile _file;
    std::optional<V2Writer> _writer;
    qint64 _unflushed = 0;
    bool _placed = false;
};

// The item's kind and pictures, from its content.
void describe(AddedFile& added, ContentGuess guess, const QByteArray& wholePicture, const QString& source) {
    switch (guess) {
    case ContentGuess::pdf:
        added.type = FileType::pdf;
        return;
    case ContentGuess::text:
        added.type = FileType::txt;
        return;
    case ContentGuess::picture:
        if (auto picture = describePicture(wholePicture)) {
            added.type = FileType::pic;
            added.picW = picture->width;
            added.picH = picture->height;
            added.thumbnail = std::move(picture->thumbnail);
        }
        return;
    case ContentGuess::media: {
        const VideoFacts video = probeVideo(source, kThumbnailSide);
        if (!video.playable) return;
        added.type = FileType::mov;
        added.durationMs = video.durationMs;
        added.picW = video.width;
        added.picH = video.height;
        added.thumbnail = thumbnailJpeg(video.frame);
        return;
    }
    case ContentGuess::other:
        return;
    }
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty() && bytes.isDetached()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes = QByteArray();
}

} // namespace

AddedFile addFileToVault(const AddFileOrder& order) {
    AddedFile added;
    SourceFile source(order.source);
    if (source.problem != SourceProblem::none) {
        added.problem = source.problem;
        return added;
    }
    added.size = source.opened.st_size;
    added.modifiedNs = modifiedNs(source.opened);
    added.modified = ItemTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(added.modifiedNs / 1000000));

    PendingItem item(order.tmpPath, *order.key);
    if (item.problem != SourceProblem::none) {
        added.problem = item.problem;
        return added;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    ScratchBuffer chunk;
    QByteArray whole; // a picture, held for decoding
    qint64 total = 0;
    ContentGuess guess = ContentGuess::other;
    try {
        QByteArray& bytes = chunk.bytes();
        if (!source.read(bytes, kSniffBytes)) {
            added.problem = SourceProblem::unreadable;
            return added;
        }
        guess = sniffContent(bytes, QFileInfo(order.source).fileName());
        const bool holdWhole = guess == ContentGuess::picture && added.size <= kMaxPictureBytes;
        if (holdWhole) whole.reserve(added.size);
        while (!bytes.isEmpty()) {
            if (order.run->stop.load()) {
                added.stopped = true;
                wipe(whole);
                return added;
            }
            item.append(bytes);
            if (order.hashPlaintext) hash.addData(bytes);
            if (holdWhole) whole.append(bytes);
            total += bytes.size();
            order.run->addBytes(bytes.size());
            if (!source.read(bytes, kV2ChunkSize)) {
                added.problem = SourceProblem::unreadable;
                wipe(whole);
                return added;
            }
        }
        if (!source.unchanged(total)) {
            added.problem = SourceProblem::changed;
            wipe(whole);
            return added;
        }
        if (guess == ContentGuess::picture && !holdWhole) guess = ContentGuess::other;
        describe(added, guess, whole, order.source);
        wipe(whole);
        if (!item.place(order.target)) {
            added.problem = item.writeProblem();
            return added;
        }
    } catch (const std::exception&) {
        added.problem = item.writeProblem();
        wipe(whole);
        return added;
    }
    if (order.hashPlaintext) added.sha256 = hash.result();
    return added;
}

bool removeOriginalAfterCheck(const QString& item, const AesEncrypt& key, const QString& source,
                              const AddedFile& added, bool& mismatch) {
    mismatch = false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    try {
        readAndDecryptV2ByChunk(item, key, [&](const QByteArray& plain) {
            hash.addData(plain);
            total += plain.size();
            return true;
        });
    } catch (const std::exception&) {
        mismatch = true;
        return false;
    }
    if (total != added.size || hash.result() != added.sha256) {
        mismatch = true;
        return false;
    }
    // The item's entry must survive a power loss before its original goes.
    syncFolder(QFileInfo(item).absolutePath());
    struct stat now {};
    const QByteArray path = QFile::encodeName(source);
    if (::stat(path.constData(), &now) != 0 || now.st_size != added.size || modifiedNs(now) != added.modifiedNs)
        return false;
    return ::unlink(path.constData()) == 0;
}

} // namespace ombrel
