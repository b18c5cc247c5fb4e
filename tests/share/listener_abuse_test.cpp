// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile connections against a running share host on 127.0.0.1: whatever they
// send, the host drops each of them, answers none, keeps listening, gives back its
// memory and sockets, and still pairs with a real phone afterwards.
#include "ListenerAbuser.h"
#include "NoiseInitiator.h"
#include "PhoneLink.h"
#include "ProcessMemory.h"
#include "SharePair.h"
#include "TryWait.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareHost.h"
#include "core/share/ShareProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <thread>

using namespace ombrel;
using namespace ombrel::test;
using namespace std::chrono_literals;
using End = AbuseConnection::End;

namespace {

qsizetype openDescriptors() {
    return QDir("/proc/self/fd")
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// What the process may keep after the storm, and hold at its height, beyond what
// it held before: a handful of socket objects and buffers, nowhere near a
// connection's worth each.
constexpr qint64 kMaxKeptKiB = 8 * 1024;
constexpr qint64 kMaxPeakKiB = 32 * 1024;

// AddressSanitizer holds freed memory back on purpose (its quarantine, up to 256 MiB),
// and ThreadSanitizer keeps a shadow of every byte the process has touched (16 MiB
// more after the storm, against 2.3 MiB without it), so under them the process's size
// shows the sanitizer's own memory, not what the host keeps; the leak check at exit
// and the socket count below still hold there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSizeShowsWhatIsKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSizeShowsWhatIsKept = false;
#else
constexpr bool kSizeShowsWhatIsKept = true;
#endif
#else
constexpr bool kSizeShowsWhatIsKept = true;
#endif

constexpr int kConnections = 1000;
constexpr int kAtOnce = 50;
// At 50 at once most connections find every handshake slot taken and are dropped
// unread; a slower round, as many at once as there are slots, gets nearly each of
// its connections read.
constexpr int kPacedConnections = 240;
// How long one batch may take to end: only a hang guard, as a batch goes on the moment
// the host has dropped its connections, which a busy machine can make take seconds.
constexpr std::chrono::milliseconds kRoundGuard = 30s;

QByteArray noise(std::mt19937& random, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(random());
    return bytes;
}

// Every kind of hostile connection in turn: garbage, a frame cut short (down to a
// single byte of its length), a frame of 65,535 bytes of noise, a well-formed
// message 1 under a psk other than the invitation's, nothing at all, and connecting
// only to close (with a FIN or a reset). Those whose bytes leave the host waiting
// for more end their side, as a peer that gives up does.
std::vector<AbuseConnection> hostilePlan(const ShareInvite& invite, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<QByteArray> noiseFrames;
    for (int i = 0; i < 4; ++i)
        noiseFrames.push_back(frameOf(noise(random, qsizetype(share::kMaxFrameBody))));
    std::vector<AbuseConnection> plan;
    for (int i = 0; i < count; ++i) {
        AbuseConnection c;
        switch (i % 6) {
        case 0:
            c = {noise(random, 1 + qsizetype(random() % 2048)), End::halfClose};
            break;
        case 1: {
            const qsizetype announced = 1 + qsizetype(random() % share::kMaxFrameBody);
            const QByteArray whole = frameOf(noise(random, announced));
            const qsizetype cut = i % 12 == 1 ? 1 : 2 + qsizetype(random() % announced);
            c = {whole.first(std::min(cut, whole.size() - 1)), End::halfClose};
            break;
        }
        case 2:
            c = {noiseFrames[std::size_t(i) % noiseFrames.size()], End::waitForHost};
            break;
        case 3: {
            SecureBytes otherPsk(share::kKeySize);
            for (std::uint8_t& b : otherPsk)
                b = std::uint8_t(random());
            NoiseInitiator initiator(share::kPrologue, invite.publicKey, otherPsk);
            c = {frameOf(initiator.writeMessage1(R"({"name":"Intruder","v":1})")),
                 End::waitForHost};
            break;
        }
        case 4:
            c = {{}, End::halfClose};
            break;
        case 5:
            c = {{}, i % 12 == 5 ? End::closeAtOnce : End::resetAtOnce};
            break;
        }
        plan.push_back(std::move(c));
    }
    return plan;
}

int closingThemselves(const std::vector<AbuseConnection>& plan) {
    return int(std::count_if(plan.begin(), plan.end(), [](const AbuseConnection& c) {
        return c.end == End::closeAtOnce || c.end == End::resetAtOnce;
    }));
}

// Runs the plan on a thread of its own while this thread's event loop serves the
// host; `mostHandshakes` is the highest number of handshakes seen at once.
AbuseOutcome runAgainst(ShareHost& host, const std::vector<AbuseConnection>& plan, int atOnce,
                        std::chrono::milliseconds deadline, int* mostHandshakes = nullptr) {
    std::atomic<bool> finished = false;
    AbuseOutcome outcome;
    const quint16 port = host.port();
    std::thread worker([&] {
        outcome = abuse(port, plan, atOnce, deadline);
        finished = true;
    });
    int most = 0;
    // Looked at after every turn of the event loop, so that no handshake slips
    // between two looks; the timer ends a turn when nothing else does.
    QTimer tick;
    tick.start(5);
    const QDeadlineTimer limit(deadline * (1 + int(plan.size()) / atOnce));
    while (!finished && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        most = std::max(most, host.handshaking());
    }
    worker.join();
    if (mostHandshakes) *mostHandshakes = most;
    return outcome;
}

PhoneLinkOptions realPhone(const ShareInvite& invite) {
    PhoneLinkOptions o;
    o.port = invite.port;
    o.pcPublicKey = invite.publicKey;
    o.psk = invite.psk;
    o.hello = R"({"name":"Real Phone","v":1})";
    return o;
}

} // namespace

TEST(ShareListenerAbuse, HostSurvivesHostileConnectionsAndStillPairs) {
    const std::shared_ptr<ShareHost> host = await(ShareHost::start(QStringLiteral("Test PC")));
    const ShareInvite& invite = host->invite();

    // A first, smaller round lets sockets, timers and allocator pools reach their
    // working size, so that the figures below show only what the storm leaves.
    const std::vector<AbuseConnection> warmUp = hostilePlan(invite, 120, 1);
    runAgainst(*host, warmUp, kAtOnce, kRoundGuard);
    TRY_COMPARE(host->handshaking(), 0);
    QTest::qWait(50);
    ASSERT_TRUE(resetPeak()) << "this kernel cannot reset the peak memory figure";
    const qint64 rssBefore = statusKiB("VmRSS");
    const qsizetype descriptorsBefore = openDescriptors();

    const std::vector<AbuseConnection> plan = hostilePlan(invite, kConnections, 2);
    int mostHandshakes = 0;
    const AbuseOutcome storm = runAgainst(*host, plan, kAtOnce, kRoundGuard, &mostHandshakes);
    EXPECT_EQ(storm.refused, 0);
    EXPECT_EQ(storm.connected, kConnections);
    EXPECT_EQ(storm.answered, 0);
    EXPECT_EQ(storm.leftOpen, 0) << "connections the host never dropped";
    EXPECT_EQ(storm.closedByHost, kConnections - closingThemselves(plan));
    EXPECT_LE(mostHandshakes, ShareHost::kMaxHandshakes);
    EXPECT_GE(mostHandshakes, 1);
    EXPECT_TRUE(host->isListening());

    const std::vector<AbuseConnection> paced = hostilePlan(invite, kPacedConnections, 3);
    const AbuseOutcome slow = runAgainst(*host, paced, ShareHost::kMaxHandshakes, kRoundGuard);
    EXPECT_EQ(slow.connected, kPacedConnections);
    EXPECT_EQ(slow.answered, 0);
    EXPECT_EQ(slow.leftOpen, 0) << "connections the host never dropped";
    EXPECT_EQ(slow.closedByHost, kPacedConnections - closingThemselves(paced));
    EXPECT_TRUE(host->isListening());
    TRY_COMPARE(host->handshaking(), 0);
    QTest::qWait(50); // sockets given up are deleted on a later turn of the loop

    const qint64 rssAfter = statusKiB("VmRSS");
    const qint64 peak = statusKiB("VmHWM");
    std::cout << "[ figures  ] " << kConnections << " hostile connections " << kAtOnce
              << " at once, then " << kPacedConnections << " " << ShareHost::kMaxHandshakes
              << " at once: RSS " << rssBefore << " KiB before, " << rssAfter << " KiB after, peak "
              << peak << " KiB; at most " << mostHandshakes << " handshakes at once\n";
    if (kSizeShowsWhatIsKept) {
        EXPECT_LT(rssAfter - rssBefore, kMaxKeptKiB);
        EXPECT_LT(peak - rssBefore, kMaxPeakKiB);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "sockets left open";

    // Four connections that say nothing (or half a frame) and never leave take every
    // handshake slot: a phone that comes now is turned away at once, and the host
    // drops the four when their first frame is overdue, which frees the slots.
    const QByteArray half = frameOf(QByteArray(100, 'h')).first(50);
    const std::vector<AbuseConnection> holders = {{{}, End::waitForHost},
                                                  {{}, End::waitForHost},
                                                  {half, End::waitForHost},
                                                  {half, End::waitForHost}};
    std::atomic<bool> held = false;
    AbuseOutcome hold;
    const quint16 port = host->port();
    std::thread holding([&] {
        hold = abuse(port, holders, int(holders.size()), share::kHandshakeTimeout + kRoundGuard);
        held = true;
    });
    const bool full =
        waitUntil([&] { return host->handshaking() == ShareHost::kMaxHandshakes; }, kHangGuardMs);
    const Outcome<std::shared_ptr<PhoneLink>> turnedAway =
        await(settle(PhoneLink::connect(realPhone(invite))));
    const bool ended =
        waitUntil([&] { return held.load(); }, int((share::kHandshakeTimeout + kRoundGuard + 10s).count()));
    holding.join();
    ASSERT_TRUE(full) << "the four silent connections did not all start a handshake";
    ASSERT_TRUE(ended);
    EXPECT_FALSE(turnedAway.error.isEmpty()) << "a fifth handshake ran beside four";
    // Dropped by the first-frame timeout (the abuser would give up long after it), not before.
    EXPECT_EQ(hold.closedByHost, 4);
    EXPECT_EQ(hold.answered, 0);
    for (const std::chrono::milliseconds after : hold.closedAfter)
        EXPECT_GE(after, share::kHandshakeTimeout - 500ms);
    TRY_COMPARE(host->handshaking(), 0);

    // The real phone pairs, and the channel carries a message.
    auto connected = host->connected();
    const std::shared_ptr<PhoneLink> phone = await(PhoneLink::connect(realPhone(invite)));
    const std::shared_ptr<ShareChannel> channel = await(std::move(connected));
    EXPECT_EQ(channel->peerName(), "Real Phone");
    EXPECT_EQ(channel->code(), phone->code());
    phone->send("after the storm");
    EXPECT_EQ(await(channel->receive()), "after the storm");
    EXPECT_FALSE(host->isListening());
}
