// SPDX-License-Identifier: GPL-3.0-or-later
// The deadline of a blocking GIO call: a call still waiting when it passes is cut and
// reads as timed out; one that ends in time keeps its own outcome.

#include "core/phone/GioDeadline.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ombrel::test {
namespace {

using namespace std::chrono_literals;

// A connected pair of sockets: GIO waits on one end, the test holds the other. Should
// the deadline never cut the wait, a guard writes a byte after a minute, so that the
// test fails instead of hanging.
class SocketPair {
public:
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        _peer = fds[1];
        GError* error = nullptr;
        _socket = g_socket_new_from_fd(fds[0], &error);
        if (!_socket) throw std::runtime_error("g_socket_new_from_fd");
        _guard = std::thread([this] {
            std::unique_lock locker(_lock);
            if (!_done.wait_for(locker, 60s, [this] { return _finished; })) send("!");
        });
    }
    ~SocketPair() {
        {
            const std::lock_guard locker(_lock);
            _finished = true;
        }
        _done.notify_all();
        _guard.join();
        g_object_unref(_socket);
        ::close(_peer);
    }
    void send(const char* bytes) const { (void)!::write(_peer, bytes, strlen(bytes)); }
    GSocket* socket() const { return _socket; }

private:
    int _peer = -1;
    GSocket* _socket = nullptr;
    std::mutex _lock;
    std::condition_variable _done;
    bool _finished = false;
    std::thread _guard;
};

TEST(GioDeadline, aCallStillWaitingAtItsDeadlineIsCutAndReadsAsTimedOut) {
    const struct {
        const char* what;
        std::chrono::milliseconds limit;
        const char* sentBefore; // null: the peer stays silent
        gssize got;
    } cases[] = {
        {"a silent peer", 50ms, nullptr, -1},
        {"an answer in time", 60s, "hi", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        if (c.sentBefore) pair.send(c.sentBefore);
        const GioDeadline deadline(c.limit);
        char buffer[16];
        GError* error = nullptr;
        const gssize got =
            g_socket_receive(pair.socket(), buffer, sizeof buffer, deadline.cancellable(), &error);
        EXPECT_EQ(got, c.got);
        if (got < 0) {
            EXPECT_EQ(deadline.failure(error), kShellTimedOut);
        } else {
            EXPECT_EQ(error, nullptr);
        }
    }
}

TEST(GioDeadline, aFailureBeforeTheDeadlineKeepsItsOwnCode) {
    const GioDeadline deadline(60s);
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "gone");
    EXPECT_EQ(deadline.failure(error), kShellNotFound);
}

} // namespace
} // namespace ombrel::test
