// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseInitiator.h"
#include "ProcessMemory.h"
#include "SharePair.h"
#include "TryWait.h"
#include "core/Errors.h"
#include "core/share/ShareProtocol.h"

#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

using namespace ombrel;
using namespace ombrel::test;

namespace {

constexpr qint64 kMaxGrowthKiB = 32 * 1024;
constexpr qint64 kFloodCap = qint64(512) << 20;

// Writes `bytes` over and over, never holding more than 1 MiB unsent itself, until
// the PC closes the connection or `kFloodCap` bytes have gone. Returns the bytes sent.
QCoro::Task<qint64> flood(std::shared_ptr<PhoneLink> link, QByteArray bytes) {
    qint64 sent = 0;
    try {
        while (!link->isClosed() && sent < kFloodCap) {
            if (link->unsentBytes() >= (1 << 20)) {
                auto drained = link->flush();
                co_await drained;
                continue;
            }
            link->sendBytes(bytes);
            sent += bytes.size();
        }
    } catch (const SocketError&) {
    }
    co_return sent;
}

QByteArray fullFrame() {
    return frameOf(QByteArray(qsizetype(share::kMaxFrameBody), 'F'));
}

} // namespace

// A phone may have only its first frame buffered before message 2 goes out: a
// valid message 1 followed by endless frames in the same stream is dropped.
TEST(ShareMemoryBound, FloodBeforeMessageTwoIsDropped) {
    ASSERT_TRUE(resetPeak()) << "this kernel cannot reset the peak memory figure";
    const qint64 before = statusKiB("VmRSS");
    TestPc pc;
    PhoneLinkOptions options = pc.phone();
    options.silent = true;
    NoiseInitiator initiator(options.prologue, options.pcPublicKey, options.psk);
    const QByteArray start = frameOf(initiator.writeMessage1(R"({"name":"flood"})")) + fullFrame();

    const auto run = [](TestPc* p, PhoneLinkOptions o,
                        QByteArray first) -> QCoro::Task<std::pair<QString, qint64>> {
        auto accepted = settle(p->accept());
        auto connecting = PhoneLink::connect(std::move(o));
        std::shared_ptr<PhoneLink> link = co_await connecting;
        link->sendBytes(first);
        auto flooding = flood(link, fullFrame());
        const Outcome<std::shared_ptr<ShareChannel>> pcSide = co_await accepted;
        const qint64 sent = co_await flooding;
        co_return std::pair{pcSide.error, sent};
    };
    const auto [error, sent] = await(run(&pc, options, start));
    const qint64 growth = statusKiB("VmHWM") - before;
    std::cout << "[ figures  ] flood before message 2: " << sent / 1024 << " KiB sent, peak growth "
              << growth << " KiB\n";
    EXPECT_EQ(error, "share channel closed");
    EXPECT_LT(sent, kFloodCap) << "the PC never dropped the flood";
    EXPECT_LT(growth, kMaxGrowthKiB);
}

// After the handshake, frames that nobody reads may fill 8 MiB; past that the
// connection is dropped.
TEST(ShareMemoryBound, UnreadFloodAfterHandshakeIsDropped) {
    ASSERT_TRUE(resetPeak()) << "this kernel cannot reset the peak memory figure";
    const qint64 before = statusKiB("VmRSS");
    const auto [channel, phone] = linkPhone();
    const qint64 sent = await(flood(phone, fullFrame()));
    const qint64 growth = statusKiB("VmHWM") - before;
    std::cout << "[ figures  ] unread flood after the handshake: " << sent / 1024
              << " KiB sent, peak growth " << growth << " KiB\n";
    EXPECT_TRUE(channel->closed());
    EXPECT_GT(sent, qint64(share::kMaxUnreadBytes)) << "dropped before the limit";
    EXPECT_LT(sent, kFloodCap) << "the PC never dropped the flood";
    EXPECT_LT(growth, kMaxGrowthKiB);
    EXPECT_EQ(await(settle(channel->receive())).error, "share channel closed");
}

// A reader that keeps up is never dropped, however much comes.
TEST(ShareMemoryBound, ReaderThatKeepsUpIsNotDropped) {
    const auto [channel, phone] = linkPhone();
    constexpr int kMessages = 800; // about 50 MiB
    const QByteArray payload(qsizetype(share::kMaxPlaintext), 'p');
    const auto reader = [](std::shared_ptr<ShareChannel> ch,
                           QByteArray expected) -> QCoro::Task<int> {
        int good = 0;
        for (int i = 0; i < kMessages; ++i) {
            auto next = ch->receive();
            const QByteArray m = co_await next;
            if (m == expected) ++good;
        }
        co_return good;
    };
    const auto writer = [](std::shared_ptr<PhoneLink> link, QByteArray p) -> QCoro::Task<void> {
        for (int i = 0; i < kMessages; ++i) {
            link->send(p);
            if (link->unsentBytes() >= (4 << 20)) {
                auto drained = link->flush();
                co_await drained;
            }
        }
    };
    // Both start at once; each wait lets the other go on too.
    auto reading = reader(channel, payload);
    auto writing = writer(phone, payload);
    await(std::move(writing));
    EXPECT_EQ(await(std::move(reading)), kMessages);
    EXPECT_FALSE(channel->closed());
}
