// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/StreamCacheSource.h"

#include <algorithm>

namespace ombrel {

namespace {

// The input hands control back to the event loop after this many bytes, or at once
// when readers were woken, so their answers do not wait for a long run of pieces.
constexpr qint64 kYieldEvery = qint64(1) << 20;

// Counts a read or size query as waiting for as long as it runs.
class WaitingScope {
public:
    explicit WaitingScope(int& count) : _count(count) { ++_count; }
    ~WaitingScope() { --_count; }
    WaitingScope(const WaitingScope&) = delete;
    WaitingScope& operator=(const WaitingScope&) = delete;

private:
    int& _count;
};

} // namespace

std::shared_ptr<StreamCacheSource> StreamCacheSource::create(OpenStream openStream) {
    auto source = std::make_shared<StreamCacheSource>(std::move(openStream), Private{});
    source->startInput();
    return source;
}

StreamCacheSource::StreamCacheSource(OpenStream openStream, Private)
    : _openStream(std::move(openStream)) {}

StreamCacheSource::~StreamCacheSource() = default;

QCoro::Task<void> StreamCacheSource::_pump(std::shared_ptr<StreamCacheSource> self, quint64 input) {
    // Begins from the event loop, so a restart asked for inside a read does not run
    // the new input inside that read.
    co_await PostedResume{};
    if (self->_input != input) co_return;
    try {
        QCoro::AsyncGenerator<QByteArray> stream = self->_openStream();
        auto it = co_await stream.begin();
        qint64 sinceYield = 0;
        while (self->_input == input && it != stream.end()) {
            sinceYield += (*it).size();
            self->onPiece(std::move(*it));
            while (self->_paused && self->_input == input)
                co_await self->_inputWake.next();
            if (self->_input != input) co_return;
            if (sinceYield >= kYieldEvery || self->_waiting > 0) {
                sinceYield = 0;
                co_await PostedResume{};
                if (self->_input != input) co_return;
            }
            co_await ++it;
        }
        if (self->_input == input) self->onEnd();
    } catch (...) {
        if (self->_input == input) self->onError(std::current_exception());
    }
}

void StreamCacheSource::startInput() {
    cancelInput();
    _received = 0;
    _done = false;
    _error = nullptr;
    ++_inputsOpened;
    _pump(std::static_pointer_cast<StreamCacheSource>(shared_from_this()), _input);
}

void StreamCacheSource::cancelInput() {
    ++_input;
    _paused = false;
    _inputWake.wakeAll(); // a paused input sees that it is over and lets its stream go
}

void StreamCacheSource::resumeInput() {
    if (!_paused) return;
    _paused = false;
    _inputWake.wakeAll();
}

void StreamCacheSource::onPiece(QByteArray piece) {
    const qint64 offset = _received;
    const qint64 length = piece.size();
    _received += length;
    const auto at = std::lower_bound(_chunks.begin(), _chunks.end(), offset,
                                     [](const CachedChunk& c, qint64 o) { return c.offset < o; });
    if (length > 0 && keeps(offset, length) && (at == _chunks.end() || at->offset != offset))
        _chunks.insert(at, CachedChunk{offset, makePlainPiece(std::move(piece))});
    else
        wipeBytes(piece);
    trim();
    _waiters.wakeAll();
    if (_waiting > 0 || _readerPositions.empty()) return;
    qint64 furthest = 0;
    for (const auto& [reader, position] : _readerPositions)
        furthest = std::max(furthest, position);
    if (_received > furthest + kAhead) _paused = true;
}

void StreamCacheSource::onEnd() {
    _done = true;
    if (_total == 0) _total = _received;
    _waiters.wakeAll();
}

void StreamCacheSource::onError(std::exception_ptr error) {
    _error = std::move(error);
    _done = true;
    _waiters.wakeAll();
}

bool StreamCacheSource::keeps(qint64 offset, qint64 length) const {
    if (offset < kHead) return true;
    if (_total >= 1 && offset + length > _total - kTail) return true;
    return std::any_of(_readerPositions.begin(), _readerPositions.end(), [&](const auto& reader) {
        const qint64 d = reader.second;
        return offset + length > d - kBehind && offset < d + kAhead;
    });
}

void StreamCacheSource::trim() {
    std::erase_if(_chunks,
                  [this](const CachedChunk& c) { return !keeps(c.offset, c.bytes->size()); });
}

const CachedChunk* StreamCacheSource::find(qint64 position) const {
    auto it = std::upper_bound(_chunks.begin(), _chunks.end(), position,
                               [](qint64 p, const CachedChunk& c) { return p < c.offset; });
    if (it == _chunks.begin()) return nullptr;
    --it;
    return position < it->offset + it->bytes->size() ? &*it : nullptr;
}

QCoro::Task<qint64> StreamCacheSource::size(qint64 hint) {
    const std::shared_ptr<VideoSource> keep = shared_from_this();
    if (hint >= 1) {
        _total = hint;
        co_return hint;
    }
    WaitingScope waiting(_waiting);
    while (!_done) {
        resumeInput();
        co_await _waiters.next();
    }
    co_return _total;
}

QCoro::Task<VideoBytes> StreamCacheSource::read(qint64 position, qint64 count, qint64 reader) {
    const std::shared_ptr<VideoSource> keep = shared_from_this();
    if (_disposed || position < 0 || count <= 0) co_return VideoBytes{};
    _readerPositions[reader] = position;
    WaitingScope waiting(_waiting);
    for (;;) {
        if (const CachedChunk* chunk = find(position)) {
            const qint64 from = position - chunk->offset;
            const qint64 n = std::min<qint64>(chunk->bytes->size() - from, count);
            co_return VideoBytes{chunk->bytes, QByteArrayView(chunk->bytes->constData() + from, n)};
        }
        if (_disposed || _error) co_return VideoBytes{};
        if (position < _received) {
            // The data went by and was dropped: read again from the start. What the
            // other readers no longer need goes first.
            trim();
            startInput();
        } else if (_done) {
            co_return VideoBytes{};
        }
        resumeInput();
        co_await _waiters.next();
    }
}

void StreamCacheSource::forgetReader(qint64 reader) {
    _readerPositions.erase(reader);
    trim();
}

void StreamCacheSource::dispose() {
    _disposed = true;
    cancelInput();
    _chunks.clear();
    _done = true;
    _waiters.wakeAll();
}

qint64 StreamCacheSource::cachedBytes() const {
    qint64 total = 0;
    for (const CachedChunk& c : _chunks)
        total += c.bytes->size();
    return total;
}

} // namespace ombrel
