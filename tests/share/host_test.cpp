// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "PhoneLink.h"
#include "SharePair.h"
#include "TryWait.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareHost.h"
#include "core/share/ShareProtocol.h"

#include <QDateTime>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A phone that takes the invitation's keys but always connects to 127.0.0.1.
PhoneLinkOptions phoneFor(const ShareInvite& invite, const char* name = "Phone") {
    PhoneLinkOptions o;
    o.port = invite.port;
    o.pcPublicKey = invite.publicKey;
    o.psk = invite.psk;
    // The name is put into the JSON unescaped, so callers must pass one without quotes or
    // backslashes.
    o.hello = QByteArray(R"({"name":")") + name + R"("})";
    return o;
}

// Waits until the host has started, so callers can read its port and invitation at once.
std::shared_ptr<ShareHost> startHost(const QString& name = QStringLiteral("Test PC")) {
    return await(ShareHost::start(name));
}

} // namespace

TEST(ShareHost, PrivateAddressesOnly) {
    // The rows sit on the edges of the private ranges: 172.16 to 172.31 is kept while 172.15 and
    // 172.32 are not, and 192.168 is kept while its neighbours are not. Link-local, loopback and
    // IPv6 addresses are left out, even an IPv6 address that wraps a private IPv4 one.
    const struct {
        std::vector<const char*> addresses;
        QStringList kept;
    } cases[] = {
        {{"169.254.9.9", "93.184.216.34"}, {}},
        {{"10.0.0.1", "8.8.8.8", "192.168.1.20"}, {"10.0.0.1", "192.168.1.20"}},
        {{"172.15.255.1", "172.16.0.1", "172.31.255.254", "172.32.0.1"},
         {"172.16.0.1", "172.31.255.254"}},
        {{"192.169.0.1", "192.168.0.1", "191.168.0.1"}, {"192.168.0.1"}},
        {{"127.0.0.1", "10.9.8.7"}, {"10.9.8.7"}},
        {{"fe80::1", "fd00::1", "::ffff:10.0.0.1"}, {}},
        {{"192.168.7.7", "10.1.1.1"}, {"192.168.7.7", "10.1.1.1"}}, // listing order
    };
    for (const auto& c : cases) {
        QList<QHostAddress> in;
        for (const char* a : c.addresses)
            in.append(QHostAddress(QString::fromLatin1(a)));
        EXPECT_EQ(ShareHost::_privateOf(in), c.kept) << c.addresses.front();
    }
    // This machine's own list passes the same filter.
    for (const QString& a : ShareHost::privateIPv4Addresses())
        EXPECT_EQ(ShareHost::_privateOf({QHostAddress(a)}), QStringList{a});
}

TEST(ShareHost, EachHostHasItsOwnPortKeyAndPsk) {
    const QString longName(100, u'n');
    const auto a = startHost(longName);
    const auto b = startHost();
    // Taken after both hosts have started, so the time left on the first invitation cannot be more
    // than its full 120,000 ms. The lower bound of 118,000 allows two seconds for starting the
    // second host.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(a->name(), longName.left(64));
    EXPECT_EQ(a->invite().name, longName.left(64));
    EXPECT_NE(a->port(), 0);
    EXPECT_NE(a->port(), b->port());
    EXPECT_EQ(a->invite().publicKey.size(), 32);
    EXPECT_NE(a->invite().publicKey, b->invite().publicKey);
    EXPECT_EQ(a->invite().psk.size(), 32u);
    EXPECT_NE(view(a->invite().psk), view(b->invite().psk));
    EXPECT_EQ(a->invite().addresses, ShareHost::privateIPv4Addresses());
    const qint64 left = now.msecsTo(a->invite().expiresAt);
    EXPECT_GT(left, 118'000);
    EXPECT_LE(left, 120'000);
    EXPECT_TRUE(a->isListening());
}

// The host listens on every interface, so the loopback reaches it; the phone's
// name and the code come with the channel, and the host stops listening.
TEST(ShareHost, APhoneConnects) {
    const auto host = startHost();
    // The wait for a channel is set up before the phone connects and awaited afterwards; awaiting
    // it here would block the test before there is a phone.
    auto connected = host->connected();
    const std::shared_ptr<PhoneLink> phone =
        await(PhoneLink::connect(phoneFor(host->invite(), "Pixel")));
    const std::shared_ptr<ShareChannel> channel = await(std::move(connected));
    EXPECT_EQ(channel->peerName(), "Pixel");
    EXPECT_EQ(channel->code(), phone->code());
    EXPECT_EQ(phone->pcHello(), R"({"name":"Test PC","v":1})");
    EXPECT_FALSE(host->isListening());
    // The invitation is used up by the first phone. settle turns the exception into an outcome, so
    // the failure can be checked as a value.
    EXPECT_EQ(await(settle(PhoneLink::connect(phoneFor(host->invite())))).error.isEmpty(), false);
}

TEST(ShareHost, AFailedHandshakeLeavesTheCodeUsable) {
    const auto host = startHost();
    PhoneLinkOptions wrong = phoneFor(host->invite());
    // The psk has the right length and only its content is wrong, so it is the handshake that
    // fails and not a size check.
    wrong.psk = SecureBytes(32, 1);
    EXPECT_FALSE(await(settle(PhoneLink::connect(wrong))).error.isEmpty());
    // The phone may notice the failure before the host has given the slot back, so the count is
    // polled until it drops instead of being read once.
    TRY_COMPARE(host->handshaking(), 0);
    EXPECT_TRUE(host->isListening());
    auto connected = host->connected();
    await(PhoneLink::connect(phoneFor(host->invite(), "Second")));
    EXPECT_EQ(await(std::move(connected))->peerName(), "Second");
}

TEST(ShareHost, FirstHandshakeToFinishWinsTheOtherIsClosed) {
    const auto host = startHost();
    auto connected = host->connected();
    // The slow phone connects first but finishes last: its last byte waits until the
    // fast one has won, however slowly a busy machine runs that one.
    const auto fastWon = std::make_shared<bool>(false);
    PhoneLinkOptions slow = phoneFor(host->invite(), "Slow");
    slow.holdLastByteUntil = fastWon;
    auto slowPhone = settle(PhoneLink::connect(slow));
    // Waits until the host has counted the slow phone; without this the fast one might arrive
    // first and the test would no longer show that finishing order decides.
    TRY_COMPARE(host->handshaking(), 1);
    auto fastPhone = settle(PhoneLink::connect(phoneFor(host->invite(), "Fast")));
    const std::shared_ptr<ShareChannel> winner = await(std::move(connected));
    *fastWon = true;
    EXPECT_EQ(winner->peerName(), "Fast");
    const Outcome<std::shared_ptr<PhoneLink>> fast = await(std::move(fastPhone));
    ASSERT_TRUE(fast.value);
    const Outcome<std::shared_ptr<PhoneLink>> loser = await(std::move(slowPhone));
    // The losing phone may fail while connecting, or finish its own side and be closed after that.
    // Both are accepted, but a link that did come up must not stay open.
    if (loser.value) {
        EXPECT_TRUE(await((*loser.value)->waitClosed(kHangGuardMs)));
    }
    TRY_COMPARE(host->handshaking(), 0);
    EXPECT_FALSE(winner->closed());
}

TEST(ShareHost, AFifthHandshakeAtOnceIsDropped) {
    const auto host = startHost();
    std::vector<std::shared_ptr<PhoneLink>> silent;
    // A silent phone connects but does not go on with the handshake, so each of these four keeps a
    // slot taken.
    for (int i = 0; i < 4; ++i) {
        PhoneLinkOptions o = phoneFor(host->invite());
        o.silent = true;
        silent.push_back(await(PhoneLink::connect(o)));
    }
    TRY_COMPARE(host->handshaking(), 4);
    PhoneLinkOptions fifth = phoneFor(host->invite());
    fifth.silent = true;
    const std::shared_ptr<PhoneLink> dropped = await(PhoneLink::connect(fifth));
    // At once: well before the handshake's own time would have dropped it.
    EXPECT_TRUE(await(dropped->waitClosed(int(share::kHandshakeTimeout.count()) - 1000)));
    // The fifth phone got no slot, and it pushed none of the earlier four out of theirs.
    EXPECT_EQ(host->handshaking(), 4);
    for (const auto& s : silent)
        EXPECT_FALSE(s->isClosed());

    // A slot that frees up takes the next phone.
    silent.front()->close();
    // The freed slot has to be seen before the next phone comes, or that phone could still find
    // four taken and be dropped.
    TRY_COMPARE(host->handshaking(), 3);
    auto connected = host->connected();
    await(PhoneLink::connect(phoneFor(host->invite(), "Next")));
    EXPECT_EQ(await(std::move(connected))->peerName(), "Next");
    // The silent phones that are left end their handshakes by leaving.
    for (const auto& s : silent)
        s->close();
    TRY_COMPARE(host->handshaking(), 0);
}

TEST(ShareHost, ExpiresAndCloses) {
    // The lifetime is static and so shared with the other tests in this process. The guard puts it
    // back however this test is left, and the short value is set before the host starts.
    const auto restore =
        qScopeGuard([] { ShareHost::lifetime = std::chrono::milliseconds(120'000); });
    ShareHost::lifetime = std::chrono::milliseconds(300);
    const auto host = startHost();
    const Outcome<std::shared_ptr<ShareChannel>> out = await(settle(host->connected()));
    EXPECT_EQ(out.error, "the share code expired");
    EXPECT_FALSE(host->isListening());
    EXPECT_FALSE(await(settle(PhoneLink::connect(phoneFor(host->invite())))).error.isEmpty());
}

// A new code is a new host: the previous invitation no longer connects anywhere.
TEST(ShareHost, NewCodeMakesTheOldInvitationUseless) {
    auto first = startHost();
    // A copy, not a reference: the host that owns this invitation is destroyed below, while its
    // port and keys are still needed afterwards.
    const ShareInvite old = first->invite();
    auto firstConnected = first->connected();
    first->close();
    // Closing a host ends a pending wait with the same message as running out of time.
    EXPECT_EQ(await(settle(std::move(firstConnected))).error, "the share code expired");
    first.reset();
    const auto second = startHost();
    EXPECT_NE(second->port(), old.port);
    EXPECT_NE(second->invite().publicKey, old.publicKey);
    EXPECT_NE(view(second->invite().psk), view(old.psk));

    EXPECT_FALSE(await(settle(PhoneLink::connect(phoneFor(old)))).error.isEmpty());
    // The old keys at the new port fail the handshake too.
    PhoneLinkOptions oldKeys = phoneFor(old);
    // With the port corrected the connection reaches the new host, so it is the old keys alone
    // that make this attempt fail.
    oldKeys.port = second->port();
    EXPECT_FALSE(await(settle(PhoneLink::connect(oldKeys))).error.isEmpty());
    // The failed attempt must not have used up the new code, so a phone with the right keys still
    // gets through.
    auto connected = second->connected();
    await(PhoneLink::connect(phoneFor(second->invite(), "New")));
    EXPECT_EQ(await(std::move(connected))->peerName(), "New");
}
