// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/LocalV2Reader.h"

#include "core/Errors.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace {

// Serves decrypted ranges of one file from a single kept record. A read maps its position to a
// record, fetches and decrypts it unless it is already held, then slices the answer from it.
int openOrThrow(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileSystemError(QString::fromLocal8Bit(std::strerror(errno)), path);
    return fd;
}

qint64 lengthOf(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
}

} // namespace

// Members initialise in declaration order, so _fd is open before _records takes the file's length
// from it.
LocalV2Reader::LocalV2Reader(const QString& path, const AesEncrypt& key)
    : _path(path), _fd(openOrThrow(path)), _records(lengthOf(_fd), key) {}

LocalV2Reader::~LocalV2Reader() {
    ::close(_fd);
}

VideoBytes LocalV2Reader::read(qint64 position, qint64 count) {
    if (position < 0 || count <= 0) return VideoBytes{};
    // Held through the slice as well, since another thread's read could replace the kept record.
    const std::lock_guard lock(_mutex);
    const qint64 index = VideoRecords::indexOf(position);
    if (!_records.holds(index)) {
        const qint64 want = _records.lengthOf(index);
        if (want == 0) return VideoBytes{};
        _raw.resize(want);
        qint64 got = 0;
        // pread may return less than asked: with want 100 and 60 bytes got, the next call asks for
        // 40, starting 60 further on.
        while (got < want) {
            const ssize_t n = ::pread(_fd, _raw.data() + got, std::size_t(want - got),
                                      off_t(_records.offsetOf(index) + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileSystemError(QString::fromLocal8Bit(std::strerror(errno)), _path);
            if (n == 0) break;
            got += n;
        }
        _raw.resize(got);
        _records.decrypt(_raw, index);
    }
    return _records.slice(position, count);
}

} // namespace ombrel
