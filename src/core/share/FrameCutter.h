// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace ombrel {

// Frames on a share connection: a 2-byte big-endian length, then that many bytes.
// Cuts a byte stream into frame bodies, however the stream was split into reads.
class FrameCutter {
public:
    // Hands every frame that `chunk` completes to `onFrame`, in order, as a view that
    // is valid during the call only. A frame that lies wholly inside the chunk is
    // handed out where it lies; only a frame split across reads is gathered first.
    void cut(QByteArrayView chunk, const std::function<void(QByteArrayView)>& onFrame);
    // As `cut`, with each body as its own copy.
    void append(const QByteArray& chunk, const std::function<void(QByteArray)>& onFrame);
    // Bytes held for a frame that is not complete yet.
    qsizetype pending() const { return _held.size(); }

private:
    // The start of a frame that later reads complete; its memory is kept for the next.
    QByteArray _held;
};

// The length header followed by the body; the body must fit a 16-bit length.
QByteArray frameOf(QByteArrayView body);

} // namespace ombrel
