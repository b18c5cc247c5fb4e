// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <coroutine>
#include <vector>

namespace ombrel {

// Resumes the awaiting coroutine from the UI thread's event loop, after the events
// already queued: a long loop of synchronous steps lets the screens breathe.
struct PostedResume {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

// Coroutines waiting for something to change. wakeAll resumes every one of them
// through the event loop (never from inside the caller), so whoever wakes them
// finishes its own step first. A waiter's object must outlive its wait.
class Wakeups {
public:
    struct Wait {
        Wakeups& owner;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner._waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Wait next() { return Wait{*this}; }
    void wakeAll();
    bool empty() const { return _waiting.empty(); }

private:
    std::vector<std::coroutine_handle<>> _waiting;
};

} // namespace ombrel
