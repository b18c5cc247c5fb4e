// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/video/PlainBytes.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

// Reads a video's plaintext on the calling thread, from any thread (calls are taken one
// at a time). Lets the stream bridge answer the player on the player's own thread.
class DirectVideoReader {
public:
    virtual ~DirectVideoReader() = default;
    // Up to `count` bytes at `position`; empty at the end. Throws as the source's read.
    virtual VideoBytes read(qint64 position, qint64 count) = 0;
};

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
    // A reader of the same plaintext that answers without waiting for the UI thread;
    // none for sources whose input only the UI thread can drive.
    virtual std::shared_ptr<DirectVideoReader> directReader() { return nullptr; }
};

} // namespace ombrel
