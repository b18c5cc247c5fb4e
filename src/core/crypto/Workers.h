// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

class QThreadPool;

namespace ombrel {

// A pool of worker threads that lives for the whole process. When the application
// object ends, it waits for the jobs still running on every such pool: a job left
// running would go on using the library's global state while the process tears it
// down (and a file being written would be cut short). Jobs must therefore never
// wait for the UI thread.
QThreadPool* newWorkerPool(int maxThreads, int expiryMs = 30000);

// Worker threads for Argon2id derivations: up to four run at once, each with
// its own work area and nothing shared.
QThreadPool* derivationPool();

// The result of a job run on a worker: its value, or the exception it threw.
template <class T> struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The value; rethrows the job's exception as it was.
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Starts fn on a pool thread at once; inputs must be copied into fn.
template <class Fn> auto startOnWorker(QThreadPool* pool, Fn fn) {
    using T = std::invoke_result_t<Fn>;
    return QtConcurrent::run(pool, [fn = std::move(fn)]() mutable {
        WorkerOutcome<T> o;
        try {
            o.value.emplace(fn());
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
}

// Runs fn on a pool thread and resumes the awaiting coroutine with its result.
//
// In coroutines, co_await only named objects or calls whose arguments are named:
// g++ 12 destroys temporaries made inside a co_await expression twice (a lambda
// or a QByteArray passed by value there corrupts the heap).
template <class Fn> auto runOnWorker(QThreadPool* pool, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
    auto future = startOnWorker(pool, std::move(fn));
    auto outcome = co_await future;
    co_return outcome.take();
}

} // namespace ombrel
