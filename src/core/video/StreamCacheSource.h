// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/video/VideoSource.h"
#include "core/video/Wakeups.h"

#include <QByteArray>

#include <qcoro/qcoroasyncgenerator.h>

#include <exception>
#include <functional>
#include <map>
#include <vector>

namespace ombrel {

// A piece of plaintext as it came from the stream, at its plaintext offset.
struct CachedChunk {
    qint64 offset = 0;
    PlainPiece bytes;
};

// Random access on top of a plaintext stream that can only be read from the start
// (a version-1 file, a phone's sequential read): pieces near the start, near the end
// and around each reader are kept in memory; the input pauses when it runs too far
// ahead of the readers, and starts over from the beginning when a reader wants a
// position that went by and was dropped.
class StreamCacheSource final : public VideoSource {
    struct Private {};

public:
    // Chunks starting below this stay cached for good.
    static constexpr qint64 kHead = qint64(8) << 20;
    // Once the total size is known, chunks ending within the last this many bytes stay.
    static constexpr qint64 kTail = qint64(16) << 20;
    // A chunk is kept while it ends after (reader position - kBehind) ...
    static constexpr qint64 kBehind = qint64(8) << 20;
    // ... and starts before (reader position + kAhead); also how far the input may run
    // ahead of the furthest reader before it pauses.
    static constexpr qint64 kAhead = qint64(64) << 20;

    // A new plaintext stream from the beginning of the video.
    using OpenStream = std::function<QCoro::AsyncGenerator<QByteArray>()>;

    // Starts reading at once (from the event loop).
    static std::shared_ptr<StreamCacheSource> create(OpenStream openStream);
    StreamCacheSource(OpenStream openStream, Private);
    ~StreamCacheSource() override;

    // A hint of at least 1 is taken as the total size; otherwise waits for the whole
    // input (0 when it failed before its end).
    QCoro::Task<qint64> size(qint64 hint) override;
    // After an input error, data that is not cached reads as the end of the video.
    QCoro::Task<VideoBytes> read(qint64 position, qint64 count, qint64 reader) override;
    void dispose() override;
    // A reader that has gone: its window is no longer kept.
    void forgetReader(qint64 reader);

    // For observing the source: plaintext bytes held, inputs opened so far, the input's state.
    qint64 cachedBytes() const;
    const std::vector<CachedChunk>& chunks() const { return _chunks; }
    int inputsOpened() const { return _inputsOpened; }
    qint64 received() const { return _received; }
    qint64 totalSize() const { return _total; }
    bool paused() const { return _paused; }
    bool done() const { return _done; }

private:
    static QCoro::Task<void> _pump(std::shared_ptr<StreamCacheSource> self, quint64 input);
    void startInput();
    void cancelInput();
    void resumeInput();
    void onPiece(QByteArray piece);
    void onEnd();
    void onError(std::exception_ptr error);
    bool keeps(qint64 offset, qint64 length) const;
    void trim();
    const CachedChunk* find(qint64 position) const;

    OpenStream _openStream;
    std::vector<CachedChunk> _chunks; // by offset, at most one per offset
    std::map<qint64, qint64> _readerPositions;
    Wakeups _waiters;   // reads and size queries waiting for the input
    int _waiting = 0;   // how many reads and size queries are waiting
    Wakeups _inputWake; // the input's reader, while it is paused
    quint64 _input = 0; // the current input; an older one stops at its next step
    bool _paused = false;
    int _inputsOpened = 0;
    qint64 _total = 0;
    qint64 _received = 0;
    bool _done = false;
    std::exception_ptr _error;
    bool _disposed = false;
};

} // namespace ombrel
