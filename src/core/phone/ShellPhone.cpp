// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/ShellPhone.h"

#include "core/crypto/Workers.h"
#include "core/phone/GioPhoneNamespace.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace ombrel {

namespace {

constexpr qint64 kMaxUnconsumed = 8;
constexpr unsigned long kControlPollMs = 10;

// One thread: GIO and the namespace objects are only ever used there.
QThreadPool* phonePool() {
    static QThreadPool* pool = newWorkerPool(1);
    return pool;
}

QMutex namespaceLock;
std::shared_ptr<PhoneNamespace> currentNamespace;

std::shared_ptr<PhoneNamespace> theNamespace() {
    const QMutexLocker locker(&namespaceLock);
    if (!currentNamespace) currentNamespace = GioPhoneNamespace::mtp();
    return currentNamespace;
}

// The completion of the last queued job; touched on the UI thread only.
QFuture<void> _queueTail = QtFuture::makeReadyFuture();

// Runs op() after every job queued before it; the queue goes on whatever op's outcome.
template <class Op> auto _serial(Op op) -> decltype(op()) {
    const QFuture<void> before = _queueTail;
    auto mine = std::make_shared<QPromise<void>>();
    mine->start();
    _queueTail = mine->future();
    co_await before;
    struct Release {
        std::shared_ptr<QPromise<void>> promise;
        ~Release() { promise->finish(); }
    } release{mine};
    auto job = op();
    co_return co_await std::move(job);
}

// A job: fn(namespace) on the phone worker.
template <class Fn> auto _job(Fn fn) {
    return _serial([fn = std::move(fn)]() mutable {
        return runOnWorker(phonePool(),
                           [fn = std::move(fn), ns = theNamespace()]() { return fn(*ns); });
    });
}

// Carries a worker's progress reports to the UI thread with at most one on its way:
// a fast read does not flood the event queue. The read's end flushes the latest count,
// so that it is heard before the bytes are handed on.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay> {
public:
    explicit ProgressRelay(ShellReadProgress onUi) : _onUi(std::move(onUi)) {}

    // On the worker.
    void report(qint64 done, qint64 total) {
        const QMutexLocker locker(&_lock);
        _done = done;
        _total = total;
        if (std::exchange(_posted, true)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self = shared_from_this()] { self->deliver(); },
            Qt::QueuedConnection);
    }

    // On the UI thread: tells what has arrived unless it was told already.
    void deliver() {
        qint64 done = 0, total = 0;
        {
            const QMutexLocker locker(&_lock);
            done = _done;
            total = _total;
            _posted = false;
        }
        if (_told && *_told == std::make_pair(done, total)) return;
        _told = std::make_pair(done, total);
        _onUi(done, total);
    }

private:
    const ShellReadProgress _onUi;
    QMutex _lock;
    qint64 _done = 0;
    qint64 _total = -1;
    bool _posted = false;
    std::optional<std::pair<qint64, qint64>> _told; // UI thread only
};

} // namespace

struct PhoneReadStream::State {
    QString id;
    std::shared_ptr<ReadControl> control = std::make_shared<ReadControl>();
    std::deque<QByteArray> chunks;
    std::exception_ptr error;
    bool listened = false;
    bool closed = false;
    std::coroutine_handle<> waiter;
    QPromise<void> done;

    State() { done.start(); }

    // A message from the worker, on the UI thread.
    void deliver(std::optional<QByteArray> chunk, std::exception_ptr failure) {
        if (chunk) {
            if (!closed) chunks.push_back(std::move(*chunk));
        } else {
            error = failure;
            closed = true;
            done.finish(); // the queue goes on
        }
        if (auto h = std::exchange(waiter, {})) h.resume();
    }

    struct Arrival {
        State* state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
        void await_resume() const noexcept {}
    };
};

namespace {

// Reads the file on the phone worker, posting each chunk to the UI thread.
void _readerIsolate(std::shared_ptr<PhoneNamespace> ns, QString id,
                    std::shared_ptr<PhoneReadStream::State> state) {
    const std::shared_ptr<ReadControl> control = state->control;
    auto post = [state](std::optional<QByteArray> chunk, std::exception_ptr failure) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state, chunk = std::move(chunk), failure]() mutable {
                state->deliver(std::move(chunk), failure);
            },
            Qt::QueuedConnection);
    };
    std::exception_ptr failure;
    try {
        qint64 sent = 0;
        detail::readStream(*ns, id, [&](QByteArray bytes) {
            post(std::move(bytes), nullptr);
            ++sent;
            for (;;) {
                // The program waits for its workers when it ends: a stream nobody will
                // take from any more must not keep this one waiting.
                if (control->cancelled.load() || QCoreApplication::closingDown()) return false;
                if (sent - control->consumed.load() < kMaxUnconsumed && !control->paused.load())
                    return true;
                QThread::msleep(kControlPollMs);
            }
        });
    } catch (...) {
        failure = std::current_exception();
    }
    post(std::nullopt, failure);
}

// The read's job: starts the reader and holds the queue until the stream ends.
QCoro::Task<void> _readBody(std::shared_ptr<PhoneReadStream::State> s) {
    if (s->control->cancelled.load()) {
        s->deliver(std::nullopt, nullptr);
        co_return;
    }
    const QFuture<void> finished = s->done.future();
    auto ns = theNamespace();
    startOnWorker(phonePool(), [ns, s]() {
        _readerIsolate(ns, s->id, s);
        return true;
    });
    co_await finished;
}

void _readJob(std::shared_ptr<PhoneReadStream::State> state) {
    _serial([state] { return _readBody(state); });
}

QCoro::Task<QByteArray> _readAllTelling(QString id, std::shared_ptr<ProgressRelay> relay) {
    auto job = _job([id, relay](PhoneNamespace& ns) {
        return detail::readWhole(
            ns, id, [&relay](qint64 done, qint64 total) { relay->report(done, total); });
    });
    QByteArray bytes = co_await job;
    relay->deliver();
    co_return bytes;
}

} // namespace

QCoro::AsyncGenerator<QByteArray> PhoneReadStream::chunks() {
    const std::shared_ptr<State> s = _state;
    struct Leave {
        State* s;
        ~Leave() {
            s->waiter = {};
            s->closed = true;               // chunks still on their way are dropped
            s->control->cancelled.store(1); // nobody takes further chunks
        }
    } leave{s.get()};
    if (!s->listened) {
        s->listened = true;
        _readJob(s);
    }
    for (;;) {
        while (s->chunks.empty() && !s->closed) {
            State::Arrival arrival{s.get()};
            co_await arrival;
        }
        if (!s->chunks.empty()) {
            QByteArray chunk = std::move(s->chunks.front());
            s->chunks.pop_front();
            s->control->consumed.fetch_add(1);
            co_yield chunk;
            continue;
        }
        if (s->error) std::rethrow_exception(s->error);
        co_return;
    }
}

void PhoneReadStream::pause() {
    _state->control->paused.store(1);
}
void PhoneReadStream::resume() {
    _state->control->paused.store(0);
}
void PhoneReadStream::cancel() {
    _state->control->cancelled.store(1);
}

void ShellPhone::setNamespace(std::shared_ptr<PhoneNamespace> ns) {
    const QMutexLocker locker(&namespaceLock);
    currentNamespace = std::move(ns);
}

QCoro::Task<QList<PickedFolder>> ShellPhone::findPhoneDataFolders() {
    return _job([](PhoneNamespace& ns) { return detail::findPhoneDataFolders(ns); });
}

QCoro::Task<QStringList> ShellPhone::listVaultNames(PickedFolder folder) {
    return _job([folder](PhoneNamespace& ns) { return detail::listVaultNames(ns, folder); });
}

QCoro::Task<std::optional<PhoneVaultLocation>> ShellPhone::findVaultIn(PickedFolder folder,
                                                                       QStringList names) {
    return _job(
        [folder, names](PhoneNamespace& ns) { return detail::findVaultIn(ns, folder, names); });
}

QCoro::Task<QList<ShellEntry>> ShellPhone::list(QString id) {
    return _job([id](PhoneNamespace& ns) { return detail::children(ns, id); });
}

QCoro::Task<QByteArray> ShellPhone::readAll(QString id, ShellReadProgress onProgress) {
    // The array is moved to the UI side: no copy.
    if (!onProgress) return _job([id](PhoneNamespace& ns) { return detail::readWhole(ns, id); });
    return _readAllTelling(std::move(id), std::make_shared<ProgressRelay>(std::move(onProgress)));
}

PhoneReadStream ShellPhone::read(QString id) {
    auto state = std::make_shared<PhoneReadStream::State>();
    state->id = std::move(id);
    return PhoneReadStream(std::move(state));
}

} // namespace ombrel
