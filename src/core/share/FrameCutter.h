#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace ombrel {

// Frames on a share connection: a 2-byte big-endian length, then that many bytes.
// Cuts a byte stream into frame bodies, however the stream was split into reads.
class FrameCutter {
public:
    // Adds received bytes; hands every frame they complete to `onFrame`, in order.
    void append(const QByteArray& chunk, const std::function<void(QByteArray)>& onFrame);
    // Bytes held for a frame that is not complete yet.
    qsizetype pending() const { return _buffer.size() - _start; }

private:
    QByteArray _buffer;
    qsizetype _start = 0;
};

// The length header followed by the body; the body must fit a 16-bit length.
QByteArray frameOf(QByteArrayView body);

} // namespace ombrel
