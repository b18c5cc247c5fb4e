#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

class QThreadPool;

namespace ombrel {

// Worker threads for Argon2id derivations: up to four run at once, each with
// its own work area and nothing shared.
QThreadPool* derivationPool();

// Runs fn on a pool thread and resumes the awaiting coroutine with its result;
// an exception thrown by fn is rethrown to the awaiter as it was.
template <class Fn> auto runOnWorker(QThreadPool* pool, Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
    using T = std::invoke_result_t<Fn>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // The job is a named local, not a lambda written inside the co_await: GCC 12 destroys
    // the captures of such a lambda (moved from a coroutine parameter) a second time.
    auto job = [fn = std::move(fn)]() mutable {
        Outcome o;
        try {
            o.value.emplace(fn());
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    };
    Outcome outcome = co_await QtConcurrent::run(pool, std::move(job));
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

} // namespace ombrel
