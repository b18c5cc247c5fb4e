// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/GioDeadline.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace ombrel {

namespace {

using Clock = std::chrono::steady_clock;

// One thread for every deadline: it sleeps until the earliest one and cancels what
// is due. The phone worker makes one call at a time, so it rarely holds more than one.
class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog watchdog;
        return watchdog;
    }

    ~Watchdog() {
        {
            const std::lock_guard locker(_lock);
            // Set under the lock, so that run() cannot miss the wake-up between testing the flag
            // and starting to wait.
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    // Takes a reference of its own, released by either forget() or run(). The wake-up makes the
    // thread work out the earliest time again: asleep until second 15, it must notice a new
    // deadline at second 10.
    std::uint64_t watch(Clock::time_point due, GCancellable* cancellable) {
        const std::lock_guard locker(_lock);
        const std::uint64_t ticket = ++_lastTicket;
        _due.emplace(ticket, Entry{due, G_CANCELLABLE(g_object_ref(cancellable))});
        _wake.notify_all();
        return ticket;
    }

    // Needs no wake-up: at worst the thread wakes at the old time, finds nothing due and waits
    // again.
    void forget(std::uint64_t ticket) {
        const std::lock_guard locker(_lock);
        const auto it = _due.find(ticket);
        if (it == _due.end()) return; // it fired
        g_object_unref(it->second.cancellable);
        _due.erase(it);
    }

private:
    struct Entry {
        Clock::time_point due;
        GCancellable* cancellable;
    };

    Watchdog() : _thread([this] { run(); }) {}

    void run() {
        std::unique_lock locker(_lock);
        while (!_stopping) {
            if (_due.empty()) {
                _wake.wait(locker);
                continue;
            }
            Clock::time_point earliest = Clock::time_point::max();
            for (const auto& [ticket, entry] : _due)
                earliest = std::min(earliest, entry.due);
            if (Clock::now() < earliest) {
                // Waiting releases the lock, so entries may have come or gone by the time it
                // returns; the loop therefore starts over instead of trusting the old minimum.
                _wake.wait_until(locker, earliest);
                continue;
            }
            const Clock::time_point now = Clock::now();
            for (auto it = _due.begin(); it != _due.end();) {
                if (it->second.due > now) {
                    ++it;
                    continue;
                }
                // This runs the cancellable's "cancelled" handlers on this thread with _lock held,
                // so a handler must not create or destroy a GioDeadline, which would wait for the
                // same lock.
                g_cancellable_cancel(it->second.cancellable);
                g_object_unref(it->second.cancellable);
                it = _due.erase(it);
            }
        }
    }

    std::mutex _lock;
    std::condition_variable _wake;
    std::map<std::uint64_t, Entry> _due;
    std::uint64_t _lastTicket = 0;
    bool _stopping = false;
    std::thread _thread; // last: it starts once the rest is ready
};

} // namespace

// The limit counts from construction, not from the start of the call. _cancellable must stay
// declared before _ticket, whose initialiser uses it.
GioDeadline::GioDeadline(std::chrono::milliseconds limit)
    : _cancellable(g_cancellable_new()),
      _ticket(Watchdog::instance().watch(Clock::now() + limit, _cancellable)) {}

GioDeadline::~GioDeadline() {
    // Once this returns, the watchdog can no longer cancel for this ticket.
    Watchdog::instance().forget(_ticket);
    g_object_unref(_cancellable);
}

HResult GioDeadline::failure(GError* error) const {
    // The cancellable decides, not the error's code, so any failure after the deadline fired reads
    // as timed out. Both branches free the error, and the caller's pointer must not be used again.
    if (g_cancellable_is_cancelled(_cancellable)) {
        g_clear_error(&error);
        return kShellTimedOut;
    }
    return hresultOfGError(error);
}

} // namespace ombrel
