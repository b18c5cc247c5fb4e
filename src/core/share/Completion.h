// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/Waiters.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace ombrel {

// A result that comes once, a value or an error, and any number of coroutines
// waiting for it. Later results are ignored. Waiters are resumed on a later turn of
// the event loop through `context`, which must outlive every wait.
template <class T> class Completion {
public:
    explicit Completion(QObject* context) : _waiters(context) {}

    bool isComplete() const { return _value.has_value() || _error; }
    // False when a result had already come.
    bool complete(T value) {
        if (isComplete()) return false;
        _value = std::move(value);
        _waiters.wake();
        return true;
    }
    bool fail(std::exception_ptr error) {
        if (isComplete()) return false;
        _error = std::move(error);
        _waiters.wake();
        return true;
    }
    template <class E> bool fail(E error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    // The value (a copy), or the error thrown, once the result has come.
    QCoro::Task<T> wait() {
        while (!isComplete()) {
            auto change = _waiters.next();
            co_await change;
        }
        if (_error) std::rethrow_exception(_error);
        // A copy first: QCoro moves from whatever co_return is given.
        T value = *_value;
        co_return value;
    }
    // The value moved out, for a result that only one caller waits for.
    QCoro::Task<T> take() {
        while (!isComplete()) {
            auto change = _waiters.next();
            co_await change;
        }
        if (_error) std::rethrow_exception(_error);
        co_return std::move(*_value);
    }

private:
    std::optional<T> _value;
    std::exception_ptr _error;
    Waiters _waiters;
};

} // namespace ombrel
