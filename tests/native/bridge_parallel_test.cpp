// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>

using namespace ombrel::test;

namespace {

// Four player threads each read their own stream with random seeks while the program
// answers them in different ways at once; every byte is checked against its source.
TEST(KelbrinBridgeParallel, FourStreamsReadByFourThreads) {
    constexpr int kStreams = 4, kReads = 1000, kMaxRead = 16384;
    // The index is the stream number, so streams 0 and 3 are answered the same way while 1 and 2
    // each have a way of their own.
    constexpr Answer kHow[kStreams] = {Answer::fromOtherThread, Answer::insideCallback,
                                       Answer::late, Answer::fromOtherThread};
    KelbrinLibrary kb;
    ProgramSide program(kb);
    program.lateBy = std::chrono::microseconds(200);
    std::vector<QByteArray> sources;
    for (int i = 0; i < kStreams; ++i) {
        // Lengths differ by 977 bytes, from 262144 for stream 0 to 265075 for stream 3, so a size
        // or data taken from another stream shows up as a mismatch.
        sources.push_back(patternBytes(256 * 1024 + i * 977, unsigned(i + 1)));
        program.serve("obvault://stream" + std::to_string(i), {sources[i], kHow[i]});
    }

    std::atomic<int> wrongResults{0}, wrongBytes{0}, askedReads{0};
    std::vector<std::thread> players;
    for (int t = 0; t < kStreams; ++t)
        players.emplace_back([&, t] {
            const QByteArray& source = sources[t];
            PlayerStream s(kb, "obvault://stream" + std::to_string(t));
            if (s.openResult() != 0 || s.size() != source.size()) {
                // A failed open counts as if each of its reads had gone wrong, since the thread
                // leaves without trying them.
                wrongResults += kReads;
                return;
            }
            std::mt19937 rng(unsigned(t) + 11);
            // Both ends are included: a position equal to the size is a valid seek, and the read
            // after it must return 0.
            std::uniform_int_distribution<std::int64_t> at(0, source.size());
            std::uniform_int_distribution<std::uint64_t> length(1, kMaxRead);
            std::vector<char> buffer(kMaxRead);
            for (int i = 0; i < kReads; ++i) {
                const std::int64_t position = at(rng);
                const std::uint64_t count = length(rng);
                // At position 262000 of stream 0 only 144 bytes are left, so a count of 16384 must
                // return 144.
                const auto expected = std::min<std::int64_t>(count, source.size() - position);
                // A read at the end is answered without asking the program, so only reads with
                // bytes left count towards the request total compared below.
                if (expected > 0) ++askedReads;
                if (s.seek(position) != position) ++wrongResults;
                const std::int64_t n = s.read(buffer.data(), count);
                if (n != expected)
                    ++wrongResults;
                else if (std::memcmp(buffer.data(), source.constData() + position, n) != 0)
                    ++wrongBytes;
            }
        });
    // Joining first makes the counters final and lets each thread's stream go out of scope, which
    // puts its close request in the log.
    for (auto& p : players)
        p.join();

    EXPECT_EQ(wrongResults, 0);
    EXPECT_EQ(wrongBytes, 0);
    EXPECT_EQ(program.requestsWithCode(KB_REQUEST_READ).size(), std::size_t(askedReads.load()));
    std::set<std::uint64_t> opened, closed;
    for (const Request& r : program.requestsWithCode(KB_REQUEST_OPEN))
        opened.insert(r.id);
    for (const Request& r : program.requestsWithCode(KB_REQUEST_CLOSE))
        closed.insert(r.id);
    // Threads open in no fixed order, so the test checks which ids were used and not which stream
    // got which.
    EXPECT_EQ(opened, (std::set<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(closed, opened);
}

} // namespace
