// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <vector>

namespace ombrel::test {

// How one hostile connection behaves once connected.
struct AbuseConnection {
    enum class End {
        waitForHost, // sends its bytes and keeps its side open: the host must drop it
        halfClose,   // sends its bytes, then ends its side of the stream
        closeAtOnce, // closes right after connecting, with a FIN
        resetAtOnce, // closes right after connecting, with a reset
    };
    QByteArray bytes;
    End end = End::waitForHost;
};

// What became of a plan's connections.
struct AbuseOutcome {
    int connected = 0;
    int refused = 0;      // the connect itself failed
    int closedByHost = 0; // the host ended the connection
    int answered = 0;     // the host sent bytes: no hostile connection earns an answer
    int leftOpen = 0;     // still open when the deadline passed
    // Per connection that the host closed: the time from connecting to that close.
    std::vector<std::chrono::milliseconds> closedAfter;
};

// Runs `plan` against 127.0.0.1:`port` with plain non-blocking sockets, `batch`
// connections at a time: each batch connects, writes and waits for every one of its
// connections to end (or `deadline` to pass) before the next begins. Touches no Qt
// object, so it can run on a thread of its own while the host's event loop runs.
AbuseOutcome abuse(std::uint16_t port, const std::vector<AbuseConnection>& plan, int batch,
                   std::chrono::milliseconds deadline);

} // namespace ombrel::test
