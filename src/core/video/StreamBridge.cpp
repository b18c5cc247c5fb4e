// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/StreamBridge.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/crypto/NativeLibrary.h"

#include <kelbrin.h>

#include <QCoreApplication>
#include <QObject>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <map>
#include <mutex>
#include <set>

namespace ombrel {

namespace {

struct Exports {
    decltype(&kb_init) init = nullptr;
    decltype(&kb_open_fn) openFn = nullptr;
    decltype(&kb_reply_open) replyOpen = nullptr;
    decltype(&kb_reply_read) replyRead = nullptr;
    decltype(&kb_uri) uri = nullptr;
};

Exports exports;
StreamBridge::Handler handler;
QObject* uiThread = nullptr; // receives the requests queued from libmpv's threads
std::map<qint64, std::shared_ptr<VaultStreamSource>> sources;
std::set<mpv_handle*> attached;

// The streams whose reads libmpv's threads answer themselves. Entered on the UI thread
// before the open is answered, so no read of that stream comes earlier; left when libmpv
// closes the stream, on its own thread.
std::mutex directLock;
std::map<qint64, std::shared_ptr<DirectVideoReader>> directReaders;

std::shared_ptr<DirectVideoReader> directReaderOf(qint64 id) {
    const std::lock_guard lock(directLock);
    const auto found = directReaders.find(id);
    return found == directReaders.end() ? nullptr : found->second;
}

void setDirectReader(qint64 id, std::shared_ptr<DirectVideoReader> reader) {
    const std::lock_guard lock(directLock);
    if (reader) directReaders[id] = std::move(reader);
    else directReaders.erase(id);
}

// On libmpv's thread. The library copies the bytes into libmpv's buffer during the call;
// they stay in the reader's record, which is wiped when it goes.
void answerReadDirectly(DirectVideoReader& reader, qint64 id, qint64 position, qint64 count) {
    VideoBytes bytes;
    try {
        bytes = reader.read(position, count);
    } catch (...) {
        logSwallowed(lcVideo, "video bytes not read");
        exports.replyRead(quint64(id), nullptr, -1);
        return;
    }
    exports.replyRead(quint64(id), reinterpret_cast<const std::uint8_t*>(bytes.bytes.data()),
                      bytes.isEmpty() ? 0 : bytes.size());
}

template <class F> F bind(const char* name) {
    return reinterpret_cast<F>(resolveNativeExport(name));
}

// Called on libmpv's threads: answers a read that a direct reader can serve, and hands
// every other request to the UI thread, returning at once.
void onNativeRequest(std::uint64_t id, std::uint64_t code, std::uint64_t a, std::uint64_t b) {
    if (code == KB_REQUEST_READ) {
        if (const auto reader = directReaderOf(qint64(id))) {
            answerReadDirectly(*reader, qint64(id), qint64(a), qint64(b));
            return;
        }
    } else if (code == KB_REQUEST_CLOSE) {
        setDirectReader(qint64(id), nullptr);
    }
    QMetaObject::invokeMethod(
        uiThread,
        [id, code, a, b] { StreamBridge::_onRequest(qint64(id), int(code), qint64(a), qint64(b)); },
        Qt::QueuedConnection);
}

QCoro::Task<void> answerOpen(qint64 id) {
    const QString uri = QString::fromUtf8(exports.uri(quint64(id)));
    std::shared_ptr<VaultStreamSource> source;
    qint64 size = -1;
    try {
        if (handler) {
            auto opening = handler(uri);
            source = co_await opening;
        }
        if (source) {
            sources[id] = source;
            auto sizing = source->size();
            size = co_await sizing;
            if (size >= 0) setDirectReader(id, source->directReader());
        }
    } catch (...) {
        logSwallowed(lcVideo, "video stream not opened");
        size = -1;
    }
    exports.replyOpen(quint64(id), size < 0 ? -1 : size);
}

QCoro::Task<void> answerRead(qint64 id, qint64 position, qint64 count) {
    const auto found = sources.find(id);
    if (found == sources.end()) {
        exports.replyRead(quint64(id), nullptr, 0);
        co_return;
    }
    // Held for the whole read: a close that arrives meanwhile must not free it.
    const std::shared_ptr<VaultStreamSource> source = found->second;
    VideoBytes bytes;
    try {
        auto reading = source->read(position, count);
        bytes = co_await reading;
    } catch (...) {
        logSwallowed(lcVideo, "video bytes not read");
        exports.replyRead(quint64(id), nullptr, -1);
        co_return;
    }
    // The library copies the bytes into libmpv's buffer during the call; they stay in
    // the source's own piece, which is wiped when it goes.
    exports.replyRead(quint64(id), reinterpret_cast<const std::uint8_t*>(bytes.bytes.data()),
                      bytes.isEmpty() ? 0 : bytes.size());
}

} // namespace

void StreamBridge::init(Handler h) {
    handler = std::move(h);
    if (exports.init) return;
    Exports bound{bind<decltype(Exports::init)>("kb_init"),
                  bind<decltype(Exports::openFn)>("kb_open_fn"),
                  bind<decltype(Exports::replyOpen)>("kb_reply_open"),
                  bind<decltype(Exports::replyRead)>("kb_reply_read"),
                  bind<decltype(Exports::uri)>("kb_uri")};
    if (!bound.init || !bound.openFn || !bound.replyOpen || !bound.replyRead || !bound.uri)
        throw OmbrelError(QStringLiteral("Cannot load library %1").arg(nativeLibraryPath()));
    exports = bound;
    uiThread = new QObject; // lives as long as the process: libmpv may call until its end
    exports.init(&onNativeRequest);
}

void StreamBridge::attach(mpv_handle* handle) {
    if (attached.contains(handle)) return;
    if (!exports.openFn) throw OmbrelError(QStringLiteral("the stream bridge is not initialised"));
    const int result = mpv_stream_cb_add_ro(
        handle, kProtocol, nullptr, reinterpret_cast<mpv_stream_cb_open_ro_fn>(exports.openFn()));
    if (result < 0)
        throw OmbrelError(QStringLiteral("mpv_stream_cb_add_ro failed: %1").arg(result));
    attached.insert(handle);
}

void StreamBridge::detach(mpv_handle* handle) {
    attached.erase(handle);
}

bool StreamBridge::isAttached(mpv_handle* handle) {
    return attached.contains(handle);
}

int StreamBridge::openStreams() {
    return int(sources.size());
}

void StreamBridge::_onRequest(qint64 id, int code, qint64 a, qint64 b) {
    switch (code) {
    case KB_REQUEST_OPEN:
        answerOpen(id);
        break;
    case KB_REQUEST_READ:
        answerRead(id, a, b);
        break;
    case KB_REQUEST_CLOSE:
        setDirectReader(id, nullptr);
        if (auto node = sources.extract(id)) node.mapped()->close();
        break;
    default:
        break;
    }
}

} // namespace ombrel
