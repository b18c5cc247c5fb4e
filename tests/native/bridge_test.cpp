// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace ombrel::test;

namespace {

// Drives the native library from both ends: as the player that opens, seeks, reads and closes
// streams, and as the program that gets numbered requests and answers them. The tests serve
// streams by address first, then compare what the player calls return with the log of requests the
// program saw. Where a read has to block, it runs on its own thread while the test thread cancels
// or answers it. The test first waits for that read to appear in the log, so that the cancel or
// answer meets a pending read.
constexpr std::uint64_t OPEN = KB_REQUEST_OPEN, READ = KB_REQUEST_READ, CLOSE = KB_REQUEST_CLOSE;
constexpr char kFill = '\x5a';

// Buffers are filled with kFill beforehand, so any other byte from this index on means the library
// wrote there. An index equal to the size leaves an empty range and gives true.
bool untouched(const std::vector<char>& buffer, std::size_t from) {
    return std::all_of(buffer.begin() + std::ptrdiff_t(from), buffer.end(),
                       [](char c) { return c == kFill; });
}

// Counts reads of all streams in the log, and uses "at least" so that the wait still ends if more
// reads arrive between two looks. The count is captured by value because the predicate outlives
// this call.
auto readsSeen(std::size_t n) {
    return [n](const std::vector<Request>& log) {
        return std::size_t(std::count_if(log.begin(), log.end(),
                                         [](const Request& r) { return r.code == READ; })) >= n;
    };
}

// Waits for a player call that is expected to be released; if it is not, the held
// reads are failed so the test reports instead of hanging.
std::int64_t settle(std::future<std::int64_t>& call, ProgramSide& program) {
    if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // This records the failure and carries on; the ASSERT macros cannot be used here because
        // they return without a value.
        ADD_FAILURE() << "the player call stayed blocked";
        program.answerHeldReads(-1);
    }
    return call.get();
}

class KelbrinBridge : public ::testing::Test {
protected:
    // Declared before the program side, which is built from it, so the library is constructed
    // first and destroyed last.
    KelbrinLibrary kb;
    ProgramSide program{kb};
};

TEST_F(KelbrinBridge, IdsStartAtOneAndAreNeverReused) {
    program.serve("obvault://a", {patternBytes(100, 1)});
    program.serve("obvault://b", {patternBytes(100, 2)});
    // Serving a stream issues no id; only an open does.
    EXPECT_STREQ(kb.uri(1), "");
    {
        PlayerStream first(kb, "obvault://a");
        ASSERT_EQ(first.openResult(), 0);
        EXPECT_STREQ(kb.uri(1), "obvault://a");
        EXPECT_STREQ(kb.uri(2), ""); // not issued yet
        first.close();
        EXPECT_STREQ(kb.uri(1), "");
    }
    PlayerStream second(kb, "obvault://b");
    ASSERT_EQ(second.openResult(), 0);
    EXPECT_STREQ(kb.uri(2), "obvault://b");
    second.close();
    // The first stream is closed by hand and then destroyed, yet the log holds one close for id 1:
    // closing twice sends nothing more.
    EXPECT_EQ(program.requests(),
              (std::vector<Request>{{1, OPEN}, {1, CLOSE}, {2, OPEN}, {2, CLOSE}}));
}

TEST_F(KelbrinBridge, SeeksAndReadsStayInsideTheStream) {
    const QByteArray bytes = patternBytes(1000);
    program.serve("obvault://s", {bytes});
    PlayerStream s(kb, "obvault://s");
    ASSERT_EQ(s.openResult(), 0);
    EXPECT_EQ(s.size(), 1000);
    char buffer[64];

    EXPECT_EQ(s.seek(1000), 1000);
    EXPECT_EQ(s.read(buffer, sizeof buffer), 0); // at the end: the program is not asked
    EXPECT_EQ(s.seek(1001), MPV_ERROR_UNSUPPORTED);
    EXPECT_EQ(s.seek(-1), MPV_ERROR_UNSUPPORTED);
    EXPECT_EQ(s.read(buffer, sizeof buffer), 0); // refused seeks left the position alone
    EXPECT_TRUE(program.requestsWithCode(READ).empty());

    // Only 10 of the 1000 bytes are left, but the request below still carries the full capacity of
    // 64; the short answer is what limits the read. The next read starts at 1000 and returns 0
    // without a second request.
    EXPECT_EQ(s.seek(990), 990);
    ASSERT_EQ(s.read(buffer, sizeof buffer), 10);
    EXPECT_EQ(QByteArray(buffer, 10), bytes.mid(990));
    EXPECT_EQ(s.read(buffer, sizeof buffer), 0);
    EXPECT_EQ(program.requestsWithCode(READ), (std::vector<Request>{{1, READ, 990, 64}}));
}

TEST_F(KelbrinBridge, LongerAnswerIsCutToTheReadsCapacity) {
    const QByteArray bytes = patternBytes(10000);
    // The third value is how many reads are answered before later ones are held, here without a
    // practical limit. The fourth makes each answer offer up to 904 bytes beyond the capacity,
    // 5000 for a read of 4096.
    program.serve("obvault://long", {bytes, Answer::fromOtherThread, INT64_MAX, 5000 - 4096});
    PlayerStream s(kb, "obvault://long");
    ASSERT_EQ(s.openResult(), 0);
    // The 64 spare bytes behind the capacity reveal a copy that was not cut.
    std::vector<char> buffer(4096 + 64, kFill);

    ASSERT_EQ(s.read(buffer.data(), 4096), 4096); // offered 5000
    EXPECT_EQ(QByteArray(buffer.data(), 4096), bytes.left(4096));
    EXPECT_TRUE(untouched(buffer, 4096));
    // The position moved by the 4096 bytes delivered, not the 5000 offered, so this read continues
    // at 4096 and no byte is skipped.
    ASSERT_EQ(s.read(buffer.data(), 4096), 4096);
    EXPECT_EQ(QByteArray(buffer.data(), 4096), bytes.mid(4096, 4096));
    EXPECT_EQ(program.requestsWithCode(READ),
              (std::vector<Request>{{1, READ, 0, 4096}, {1, READ, 4096, 4096}}));
}

TEST_F(KelbrinBridge, CancelWakesABlockedReadAndFailsEveryLaterRequest) {
    const QByteArray bytes = patternBytes(1000);
    // One read is answered and the second is held, which gives the cancel a blocked read to wake.
    program.serve("obvault://c", {bytes, Answer::fromOtherThread, 1});
    PlayerStream s(kb, "obvault://c");
    ASSERT_EQ(s.openResult(), 0);
    char first[16];
    ASSERT_EQ(s.read(first, sizeof first), 16);

    std::vector<char> buffer(64, kFill);
    auto blocked = std::async(std::launch::async, [&] { return s.read(buffer.data(), 64); });
    // Without this wait the cancel could come before the read reached the program; the read would
    // then fail at once and the log would show one read instead of two.
    ASSERT_TRUE(program.waitFor(readsSeen(2)));
    s.cancel();
    EXPECT_EQ(settle(blocked, program), -1);

    // A late answer finds no read waiting and writes nothing.
    kb.replyRead(1, reinterpret_cast<const std::uint8_t*>(bytes.constData()), 64);
    EXPECT_TRUE(untouched(buffer, 0));
    EXPECT_EQ(s.read(buffer.data(), 64), -1);
    // Seeking needs no answer from the program, so it still works after a cancel, but it does not
    // make the stream readable again.
    EXPECT_EQ(s.seek(0), 0);
    EXPECT_EQ(s.read(buffer.data(), 64), -1);
    EXPECT_EQ(program.requestsWithCode(READ).size(), 2u); // later reads never reached it
}

TEST_F(KelbrinBridge, AnswersForOtherStreamsOrRequestsAreIgnored) {
    program.serve("obvault://a", {patternBytes(100, 1)});
    const QByteArray bytes = patternBytes(100, 2);
    // With a limit of 0 even the first read is held, so the answers come only from the calls made
    // by this test.
    program.serve("obvault://b", {bytes, Answer::fromOtherThread, 0});
    {
        // Opening and closing this stream uses up id 1, which makes the next stream number 2.
        PlayerStream a(kb, "obvault://a");
        ASSERT_EQ(a.openResult(), 0);
    } // id 1 is closed
    PlayerStream b(kb, "obvault://b");
    ASSERT_EQ(b.openResult(), 0);

    std::vector<char> buffer(100, kFill);
    auto pending = std::async(std::launch::async, [&] { return b.read(buffer.data(), 100); });
    ASSERT_TRUE(program.waitFor(readsSeen(1)));
    const QByteArray junk(100, '\x11');
    const auto* j = reinterpret_cast<const std::uint8_t*>(junk.constData());
    kb.replyRead(1, j, 100);       // closed
    kb.replyRead(7, j, 100);       // never issued
    kb.replyOpen(1, 5);            // closed
    kb.replyOpen(7, 5);            // never issued
    kb.replyOpen(2, 1000000);      // stream 2 waits for a read, not an open answer
    kb.replyRead(2, nullptr, 100); // bytes promised but none given: fails the read
    // The result must come from the last answer. Had one of the earlier five been taken for this
    // read, the call could have returned something other than -1 or left junk in the buffer.
    EXPECT_EQ(settle(pending, program), -1);
    EXPECT_TRUE(untouched(buffer, 0));

    // The stream itself is unharmed: its next read gets the right answer.
    auto next = std::async(std::launch::async, [&] { return b.read(buffer.data(), 100); });
    ASSERT_TRUE(program.waitFor(readsSeen(2)));
    // An answer shorter than the 100 bytes asked for is valid: the read returns 40 and leaves the
    // rest of the buffer alone.
    kb.replyRead(2, reinterpret_cast<const std::uint8_t*>(bytes.constData()), 40);
    ASSERT_EQ(settle(next, program), 40);
    EXPECT_EQ(QByteArray(buffer.data(), 40), bytes.left(40));
    EXPECT_TRUE(untouched(buffer, 40));
}

TEST(KelbrinBridgeCallback, NothingOpensOrReadsWithoutACallback) {
    KelbrinLibrary kb;
    {
        PlayerStream early(kb, "obvault://x");
        EXPECT_EQ(early.openResult(), MPV_ERROR_LOADING_FAILED);
    }
    // Constructing the program side installs the callback, so the same address that just failed
    // can now be opened.
    ProgramSide program(kb);
    program.serve("obvault://x", {patternBytes(100)});
    PlayerStream s(kb, "obvault://x");
    ASSERT_EQ(s.openResult(), 0);
    EXPECT_EQ(program.requests(), (std::vector<Request>{{1, OPEN}})); // the failed open took no id

    // Removing the callback also affects streams that are already open: their reads fail at once
    // instead of waiting for an answer nobody can give.
    kb.init(nullptr);
    char buffer[8];
    EXPECT_EQ(s.read(buffer, sizeof buffer), -1);
    PlayerStream late(kb, "obvault://x");
    EXPECT_EQ(late.openResult(), MPV_ERROR_LOADING_FAILED);
    EXPECT_EQ(program.requests(), (std::vector<Request>{{1, OPEN}}));
}

// Every way the program may answer: the whole stream arrives, and a refused open
// fails and gives its id back with a close request.
class KelbrinBridgeAnswers : public KelbrinBridge, public ::testing::WithParamInterface<Answer> {};

TEST_P(KelbrinBridgeAnswers, StreamArrivesWholeAndRefusalsClose) {
    const QByteArray bytes = patternBytes(10000, 7);
    program.serve("obvault://v", {bytes, GetParam()});
    {
        PlayerStream s(kb, "obvault://v");
        ASSERT_EQ(s.openResult(), 0);
        EXPECT_EQ(s.size(), 10000);
        QByteArray received;
        char buffer[4096];
        // The 10000 bytes arrive as 4096, 4096 and 1808. The fourth read finds the position at the
        // end and returns 0 without a request, which is why the log below has three reads before
        // the one at 100.
        for (std::int64_t n; (n = s.read(buffer, sizeof buffer)) != 0;) {
            // An error is negative and not 0, so without this check the loop would append a
            // negative length and keep going.
            ASSERT_GT(n, 0);
            received.append(buffer, n);
        }
        EXPECT_EQ(received, bytes);
        EXPECT_EQ(s.seek(100), 100);
        ASSERT_EQ(s.read(buffer, 50), 50);
        EXPECT_EQ(QByteArray(buffer, 50), bytes.mid(100, 50));
    }
    PlayerStream refused(kb, "obvault://unknown");
    EXPECT_EQ(refused.openResult(), MPV_ERROR_LOADING_FAILED);
    EXPECT_STREQ(kb.uri(2), "");
    // The refused stream is still in scope here, so the close for id 2 comes from the refusal
    // itself and not from the destructor.
    EXPECT_EQ(program.requests(), (std::vector<Request>{{1, OPEN},
                                                        {1, READ, 0, 4096},
                                                        {1, READ, 4096, 4096},
                                                        {1, READ, 8192, 4096},
                                                        {1, READ, 100, 50},
                                                        {1, CLOSE},
                                                        {2, OPEN},
                                                        {2, CLOSE}}));
}

INSTANTIATE_TEST_SUITE_P(Kelbrin, KelbrinBridgeAnswers,
                         ::testing::Values(Answer::fromOtherThread, Answer::insideCallback,
                                           Answer::late),
                         [](const auto& tested) { return answerName(tested.param); });

} // namespace
