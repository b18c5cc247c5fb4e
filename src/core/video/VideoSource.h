#pragma once

#include "core/video/PlainBytes.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

// A random-access plaintext source of one vault video, answering the player's reads
// in any order. Lives on the UI thread; each opened stream has its own source.
class VideoSource : public std::enable_shared_from_this<VideoSource> {
public:
    virtual ~VideoSource() = default;

    // The plaintext size; `hint` is the size the item's record gives (0 if none).
    virtual QCoro::Task<qint64> size(qint64 hint) = 0;
    // Up to `count` bytes at `position` for reader `reader`; empty when there is no
    // data there (the end of the video). Errors of the input reach the caller.
    virtual QCoro::Task<VideoBytes> read(qint64 position, qint64 count, qint64 reader) = 0;
    // Ends the source: its input stops and its plaintext is dropped.
    virtual void dispose() = 0;
};

} // namespace ombrel
