// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/video/PlainBytes.h"
#include "core/video/VideoSource.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

struct mpv_handle;

namespace ombrel {

// What the bridge reads one stream that libmpv opened from.
class VaultStreamSource {
public:
    virtual ~VaultStreamSource() = default;
    virtual QCoro::Task<qint64> size() = 0;
    // Empty: the end of the stream.
    virtual QCoro::Task<VideoBytes> read(qint64 position, qint64 count) = 0;
    virtual void close() = 0;
    // A reader the bridge may call on libmpv's thread instead; none by default.
    virtual std::shared_ptr<DirectVideoReader> directReader() { return nullptr; }
};

// The program's side of the native stream bridge: libmpv players open addresses of
// the private "obvault" protocol through the native library, whose requests (from
// libmpv's threads) are queued to the UI thread and answered here from the stream
// sources. Everything runs on the UI thread, except the reads of a stream whose source
// has a direct reader: libmpv's thread answers those itself, sparing a trip through the
// UI thread's queue per read.
// The native stream bridge's program side ("Kelbrin").
class StreamBridge {
public:
    // Opens the stream of an address; none refuses it.
    using Handler = std::function<QCoro::Task<std::shared_ptr<VaultStreamSource>>(QString uri)>;

    static constexpr const char* kProtocol = "obvault";

    // Stores the handler (every call replaces it). The first call loads the native
    // library and hands it the request callback; throws OmbrelError when the library
    // cannot be loaded.
    static void init(Handler handler);
    // Registers the protocol on a player; nothing when that player has it already.
    // Throws "mpv_stream_cb_add_ro failed: <code>".
    static void attach(mpv_handle* handle);
    // Forgets a player before it is destroyed (its registration dies with it).
    static void detach(mpv_handle* handle);
    static bool isAttached(mpv_handle* handle);
    // Streams opened and not yet closed by libmpv.
    static int openStreams();

    // One request of the native library (open 1, read 2, close 3), on the UI thread.
    static void _onRequest(qint64 id, int code, qint64 a, qint64 b);
};

} // namespace ombrel
