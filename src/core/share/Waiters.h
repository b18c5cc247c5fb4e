// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>
#include <vector>

namespace ombrel {

// Coroutines waiting for something about one object to change. `wake` resumes each
// of them once, on a later turn of the event loop, so a waiter never runs inside
// the code that woke it. The waiters must keep the context object alive: a
// resumption posted to a destroyed object never happens.
class Waiters {
public:
    explicit Waiters(QObject* context) : _context(context) {}

    struct Awaiter {
        Waiters* waiters;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { waiters->_handles.push_back(h); }
        void await_resume() const noexcept {}
    };
    // co_await on it (named first: temporaries in a co_await expression are unsafe here).
    Awaiter next() { return Awaiter{this}; }

    void wake() {
        for (const std::coroutine_handle<> h : std::exchange(_handles, {}))
            QMetaObject::invokeMethod(
                _context, [h] { h.resume(); }, Qt::QueuedConnection);
    }

private:
    QObject* _context;
    std::vector<std::coroutine_handle<>> _handles;
};

} // namespace ombrel
