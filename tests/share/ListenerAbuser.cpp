// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListenerAbuser.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace ombrel::test {

namespace {

using Clock = std::chrono::steady_clock;
using End = AbuseConnection::End;

// One connection from opening to close. It points into the caller's plan instead of copying it, so
// the plan must outlive the batch.
struct Live {
    const AbuseConnection* plan = nullptr;
    int fd = -1;
    enum { connecting, sending, waiting, done } phase = connecting;
    qsizetype sent = 0;
    bool answered = false;
    Clock::time_point connectedAt;
};

// Connections that overlap in time: call start() for each one first, then run() once. run() keeps
// pointers into _live, so nothing may be added while it runs.
class Batch {
public:
    Batch(std::uint16_t port, AbuseOutcome& out) : _port(port), _out(out) {}

    void start(const AbuseConnection& plan) {
        Live c;
        c.plan = &plan;
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // A socket that can't be made counts as refused and gets no entry in _live, so run() has
        // nothing to close for it.
        if (c.fd < 0) {
            ++_out.refused;
            return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // only ever the loopback
        const int r = ::connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        _live.push_back(c);
        if (r == 0)
            onConnected(_live.back());
        else if (errno != EINPROGRESS)
            refuse(_live.back());
    }

    // Until every connection has ended or the deadline passes.
    void run(Clock::time_point deadline) {
        // Parallel lists, rebuilt each round: owners[i] is the connection polled in fds[i].
        std::vector<pollfd> fds;
        std::vector<Live*> owners;
        for (;;) {
            fds.clear();
            owners.clear();
            for (Live& c : _live) {
                if (c.phase == Live::done) continue;
                short events = POLLIN;
                if (c.phase == Live::connecting) events = POLLOUT;
                // Input is watched while sending too, since the host may answer or hang up before
                // it has read everything.
                if (c.phase == Live::sending) events = POLLIN | POLLOUT;
                fds.push_back(pollfd{c.fd, events, 0});
                owners.push_back(&c);
            }
            if (fds.empty()) return;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            // Waits at most 50 ms a round: with 120 ms left it polls for 50, then looks at the
            // deadline again. After EINTR each revents is still 0, so the loop below does nothing.
            if (::poll(fds.data(), fds.size(), int(std::min<long long>(left.count(), 50))) < 0 &&
                errno != EINTR)
                break;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents != 0) onEvent(*owners[i], fds[i].revents);
        }
        for (Live& c : _live)
            if (c.phase != Live::done) {
                ++_out.leftOpen;
                finish(c);
            }
    }

private:
    void onEvent(Live& c, short revents) {
        if (c.phase == Live::connecting) {
            // A non-blocking connect reports success and failure alike as an event; SO_ERROR tells
            // which it was.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error == 0)
                onConnected(c);
            else
                refuse(c);
            return;
        }
        // Reading comes first and may finish the connection, so the phase is checked again before
        // writing to a descriptor that could be closed.
        if (revents & (POLLIN | POLLHUP | POLLERR)) readFromHost(c);
        if (c.phase == Live::sending && (revents & POLLOUT)) sendMore(c);
    }

    void onConnected(Live& c) {
        ++_out.connected;
        c.connectedAt = Clock::now();
        switch (c.plan->end) {
        case End::resetAtOnce: {
            // Lingering for zero seconds makes close() send a reset instead of an orderly end.
            const linger reset{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            finish(c);
            return;
        }
        case End::closeAtOnce:
            finish(c);
            return;
        case End::waitForHost:
        case End::halfClose:
            c.phase = Live::sending;
            sendMore(c);
            return;
        }
    }

    void sendMore(Live& c) {
        const QByteArray& bytes = c.plan->bytes;
        while (c.sent < bytes.size()) {
            const ssize_t n = ::send(c.fd, bytes.constData() + c.sent,
                                     std::size_t(bytes.size() - c.sent), MSG_NOSIGNAL);
            if (n > 0) {
                c.sent += n;
                continue;
            }
            // With the socket buffer full the phase stays sending, and the next POLLOUT resumes at
            // c.sent.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            // EPIPE or a reset: the host dropped the connection while we wrote.
            closedByHost(c);
            return;
        }
        // The host sees the end of the stream, yet its answer can still be read.
        if (c.plan->end == End::halfClose) ::shutdown(c.fd, SHUT_WR);
        c.phase = Live::waiting;
    }

    void readFromHost(Live& c) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                // Counts connections, not reads: an answer of 10000 bytes takes several rounds but
                // adds 1.
                if (!c.answered) ++_out.answered;
                c.answered = true;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
            closedByHost(c); // the end of the stream, or a reset
            return;
        }
    }

    void closedByHost(Live& c) {
        ++_out.closedByHost;
        // Measured from the moment of connecting, not from the last byte sent.
        _out.closedAfter.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.connectedAt));
        finish(c);
    }

    void refuse(Live& c) {
        ++_out.refused;
        finish(c);
    }

    // Must run once per connection: fd keeps its old number, which the system may hand out again.
    void finish(Live& c) {
        ::close(c.fd);
        c.phase = Live::done;
    }

    std::uint16_t _port;
    AbuseOutcome& _out;
    std::vector<Live> _live;
};

} // namespace

// Batches run one after another and add to the same outcome. With 25 connections and a batch of 10
// they cover 0-9, 10-19 and 20-24. The batch size must be above 0 or the loop would not advance.
// Each batch gets the full deadline, so the whole call may take three times as long here.
AbuseOutcome abuse(std::uint16_t port, const std::vector<AbuseConnection>& plan, int batch,
                   std::chrono::milliseconds deadline) {
    AbuseOutcome out;
    for (std::size_t first = 0; first < plan.size(); first += std::size_t(batch)) {
        Batch b(port, out);
        const std::size_t last = std::min(plan.size(), first + std::size_t(batch));
        for (std::size_t i = first; i < last; ++i)
            b.start(plan[i]);
        b.run(Clock::now() + deadline);
    }
    return out;
}

} // namespace ombrel::test
