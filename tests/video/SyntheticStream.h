// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <qcoro/qcoroasyncgenerator.h>

#include <cstdint>
#include <memory>

namespace ombrel::test {

// The plaintext byte at a position of a synthetic stream: cheap to make and to check
// anywhere, and different in every 256-byte block.
inline char syntheticByte(qint64 i) {
    return char(std::uint8_t(i ^ (i >> 8) ^ (i >> 16) ^ (i >> 24)));
}
QByteArray syntheticBytes(qint64 position, qint64 count);

// A plaintext stream of `total` bytes in pieces of `pieceSize`, counting how often it
// was opened and how far it was read. `failAfter` >= 0 ends it with an error once that
// many bytes went out; `waitEachPiece` hands each piece over only on a later turn of
// the event loop, like a source that really waits.
struct SyntheticStream {
    qint64 total = 0;
    qint64 pieceSize = qint64(1) << 20;
    qint64 failAfter = -1;
    bool waitEachPiece = false;
    int opened = 0;
    qint64 produced = 0; // by the latest opening

    QCoro::AsyncGenerator<QByteArray> open();
};

// The opener a StreamCacheSource takes; the stream lives as long as the source does.
inline auto opener(const std::shared_ptr<SyntheticStream>& stream) {
    return [stream] { return stream->open(); };
}

} // namespace ombrel::test
