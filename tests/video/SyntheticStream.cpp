// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntheticStream.h"

#include "core/Errors.h"
#include "core/video/Wakeups.h"

namespace ombrel::test {

// Makes test data whose bytes follow from their position alone, so a check needs no stored copy. A
// coroutine hands it out in pieces and keeps the counters current as it goes.
QByteArray syntheticBytes(qint64 position, qint64 count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        bytes[i] = syntheticByte(position + i);
    return bytes;
}

namespace {
QCoro::AsyncGenerator<QByteArray> produce(SyntheticStream* stream) {
    ++stream->opened;
    stream->produced = 0;
    for (qint64 at = 0; at < stream->total;) {
        // Checked between pieces only: with 1 MiB pieces, a limit of 1.5 MiB still lets 2 MiB out.
        if (stream->failAfter >= 0 && at >= stream->failAfter)
            throw FormatError("truncated vault file");
        if (stream->waitEachPiece) co_await PostedResume{};
        const qint64 n = std::min(stream->pieceSize, stream->total - at);
        QByteArray piece = syntheticBytes(at, n);
        at += n;
        stream->produced = at;
        co_yield piece;
    }
}
} // namespace

QCoro::AsyncGenerator<QByteArray> SyntheticStream::open() {
    return produce(this);
}

} // namespace ombrel::test
