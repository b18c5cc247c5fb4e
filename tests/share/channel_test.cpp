// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharePair.h"
#include "TryWait.h"
#include "core/Errors.h"
#include "core/share/ShareProtocol.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The pause runs under await(), so the event loop keeps turning and bytes already written can
// travel to the other end meanwhile.
QCoro::Task<void> pause(int ms) {
    auto timer = QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_await timer;
}

// settle() turns a thrown error into an Outcome, so a failing receive can be compared as text. A
// message that does arrive gives "(a message)", which matches no expected error and so fails the
// check.
QString receiveError(ShareChannel& channel) {
    Outcome<QByteArray> out = await(settle(channel.receive()));
    return out.value ? QStringLiteral("(a message)") : out.error;
}

// The error text of a send, or the empty text when the message went.
QString sendError(std::shared_ptr<ShareChannel> channel, QByteArray message) {
    // The channel and the message are passed as parameters, not captured, because a coroutine
    // keeps its parameters in its own frame until it ends. The int result only gives settle() a
    // value to hold; the caller looks at the error alone.
    return await(settle([](std::shared_ptr<ShareChannel> ch, QByteArray m) -> QCoro::Task<int> {
               auto s = ch->send(std::move(m));
               co_await s;
               co_return 0;
           }(std::move(channel), std::move(message))))
        .error;
}

// Message i: its number, then i % 300 bytes that depend on it.
QByteArray numbered(int i) {
    // Message 1234 is "001234" followed by 34 times 'm' (1234 % 300 = 34, 1234 % 26 = 12), 40
    // bytes in all. Lengths run from 6 to 305 bytes, and the number in front keeps any two
    // messages different.
    QByteArray m = QByteArray::number(i).rightJustified(6, '0');
    m.append(QByteArray(i % 300, char('a' + i % 26)));
    return m;
}

} // namespace

TEST(ShareChannel, HandshakeGivesBothEndsTheSameCodeAndNames) {
    const auto [channel, phone] = linkPhone();
    EXPECT_EQ(channel->code(), phone->code());
    // The class holds 32 characters: the digits and the capital letters without I, L, O and U. The
    // code is two of them, a dash, and two more.
    EXPECT_TRUE(QRegularExpression("^[0-9A-HJKMNP-TV-Z]{2}-[0-9A-HJKMNP-TV-Z]{2}$")
                    .match(channel->code())
                    .hasMatch())
        << channel->code().toStdString();
    EXPECT_EQ(channel->peerName(), "Test Phone");
    // Message 2 carries the PC's name and the version, compact and in this order.
    EXPECT_EQ(phone->pcHello(), R"({"name":"Test PC","v":1})");
    EXPECT_FALSE(channel->closed());
}

TEST(ShareChannel, EveryHandshakeHasItsOwnCode) {
    TestPc pc;
    // A set drops duplicates, so three entries at the end mean that no two handshakes shared a
    // hash.
    QSet<QByteArray> hashes;
    for (int i = 0; i < 3; ++i) {
        hashes.insert(linkPhone(pc, pc.phone()).phone->transport()->handshakeHash());
    }
    EXPECT_EQ(hashes.size(), 3) << "fresh ephemeral keys on both sides";
}

TEST(ShareChannel, HandshakeFailuresCloseTheConnection) {
    // Each case spoils one option of a phone that would otherwise be accepted. The first three no
    // longer match the PC's keys or prologue and fail authentication; the others pass it and fail
    // only when the decrypted payload is read, hence the different error.
    const struct {
        const char* name;
        std::function<void(PhoneLinkOptions&)> bend;
        const char* error;
    } cases[] = {
        {"another psk", [](PhoneLinkOptions& o) { o.psk[5] ^= 1; },
         "NoiseException: authentication failed"},
        {"another prologue", [](PhoneLinkOptions& o) { o.prologue = "OmbrelShare-Noise-v9"; },
         "NoiseException: authentication failed"},
        {"another PC key",
         [](PhoneLinkOptions& o) { o.pcPublicKey = noiseNewStaticKey().publicKey(); },
         "NoiseException: authentication failed"},
        {"payload not UTF-8", [](PhoneLinkOptions& o) { o.hello = "{\"name\":\"\xff\xfe\"}"; },
         "bad handshake payload"},
        {"payload not JSON", [](PhoneLinkOptions& o) { o.hello = "name=phone"; },
         "bad handshake payload"},
        {"payload an array", [](PhoneLinkOptions& o) { o.hello = R"(["name"])"; },
         "bad handshake payload"},
        {"payload a text", [](PhoneLinkOptions& o) { o.hello = R"("Phone")"; },
         "bad handshake payload"},
        {"payload empty", [](PhoneLinkOptions& o) { o.hello = ""; }, "bad handshake payload"},
    };
    TestPc pc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so that one case's change does not carry over into the
        // next. The PC stays the same, so it must also go on accepting after each failed
        // handshake.
        PhoneLinkOptions options = pc.phone();
        c.bend(options);
        Pair pair = connectPair(pc, options);
        EXPECT_EQ(pair.pc.error, c.error);
        // The phone never gets message 2: its connection is closed.
        EXPECT_EQ(pair.phone.error, "connection closed");
    }
}

TEST(ShareChannel, PhoneNameFromMessageOne) {
    // A missing name or one that is not a text gives an empty name, and the handshake still
    // succeeds. In the fourth case the bell character becomes a space beside the one already
    // there, which leaves two spaces inside, while the tab and the space at the ends are trimmed.
    const struct {
        const char* hello;
        const char* name;
    } cases[] = {
        {R"({"v":1})", ""},
        {R"({"name":42})", ""},
        {R"({"name":null})", ""},
        {R"({"name":"\tPhone\u0007 A ","extra":[1,2]})", "Phone  A"},
        {R"({"name":"Zo\u00eb's \ud83d\udcf1"})", "Zoë's \xF0\x9F\x93\xB1"},
    };
    TestPc pc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hello);
        PhoneLinkOptions options = pc.phone();
        options.hello = c.hello;
        EXPECT_EQ(linkPhone(pc, options).channel->peerName(), QString::fromUtf8(c.name));
    }
}

TEST(ShareChannel, CleanName) {
    using json = nlohmann::ordered_json;
    const QString letters100(100, u'x');
    // 63 letters and an emoji: the cut at 64 would split its surrogate pair.
    const std::string emojiAtCut = std::string(63, 'y') + "\xF0\x9F\x93\xB1";
    // Control characters, 0x7f included, turn into spaces before the ends are trimmed, so a text
    // of nothing else comes out empty. Values that are not texts give an empty name too. The emoji
    // case is 65 UTF-16 units long and keeps 63, because half a surrogate pair must not remain.
    // "Pixel\x7f" and "7" are separate literals because the hex escape would otherwise take in the
    // 7 as well.
    const struct {
        json value;
        QString expected;
    } cases[] = {
        {"\tPhone\a A ", "Phone  A"},
        {letters100.toStdString(), letters100.left(64)},
        {12, ""},
        {json(), ""},
        {json::array({"Phone"}), ""},
        {json::object({{"name", "Phone"}}), ""},
        {"", ""},
        {"\x01\x1f\x7f", ""},
        {"Pixel\x7f"
         "7",
         "Pixel 7"},
        {"  \n Galaxy S24 \r\n", "Galaxy S24"},
        {emojiAtCut, QString(63, u'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(ShareChannel::_cleanName(c.value), c.expected);
    }
}

TEST(ShareChannel, TenThousandMessagesEachWayArriveInOrder) {
    constexpr int kCount = 10'000;
    const auto [channel, phone] = linkPhone();

    const auto pcSide = [](std::shared_ptr<ShareChannel> ch) -> QCoro::Task<int> {
        // The PC sends everything before it reads anything, while the phone sends and reads in
        // turn, so the phone's messages pile up unread on the PC's channel and must still come out
        // in order.
        for (int i = 0; i < kCount; ++i) {
            auto sending = ch->send(numbered(i));
            co_await sending;
        }
        int inOrder = 0;
        for (int i = 0; i < kCount; ++i) {
            auto next = ch->receive();
            const QByteArray m = co_await next;
            // Only a message equal to the one expected at this place counts, so a changed or
            // swapped message leaves the total below kCount.
            if (m == numbered(i)) ++inOrder;
        }
        co_return inOrder;
    };
    const auto phoneSide = [](std::shared_ptr<PhoneLink> link) -> QCoro::Task<int> {
        int inOrder = 0;
        for (int i = 0; i < kCount; ++i) {
            link->send(numbered(i));
            auto next = link->receive();
            const std::optional<QByteArray> m = co_await next;
            // An empty optional, which is what a closed connection gives, compares unequal and
            // counts as a miss.
            if (m == numbered(i)) ++inOrder;
        }
        co_return inOrder;
    };
    // Both sides start at once; each wait lets the other go on too.
    auto pcRun = pcSide(channel);
    auto phoneRun = phoneSide(phone);
    const int pcGot = await(std::move(pcRun));
    const int phoneGot = await(std::move(phoneRun));
    EXPECT_EQ(pcGot, kCount);
    EXPECT_EQ(phoneGot, kCount);
    EXPECT_EQ(channel->code(), phone->code());
}

TEST(ShareChannel, FramesSplitAndJoinedAcrossReads) {
    const auto [channel, phone] = linkPhone();
    // This is the phone's own transport: each encrypt() here uses up one of its nonces, so frames
    // have to be sent in the order they were encrypted.
    NoiseTransport& t = *phone->transport();

    // Two frames in one write come out as two messages.
    QByteArray joined = frameOf(t.encrypt("first"));
    joined += frameOf(t.encrypt("second"));
    phone->sendBytes(joined);
    EXPECT_EQ(await(channel->receive()), "first");
    EXPECT_EQ(await(channel->receive()), "second");

    // One frame in three writes, one of them a single byte, comes out once, whole.
    const QByteArray split = frameOf(t.encrypt("split message"));
    // The task starts at once and is already waiting when the first byte is sent.
    auto pending = settle(channel->receive());
    // The frame has 31 bytes: 2 of length, 13 of text and a 16-byte tag. It goes out as 1, 9 and
    // 21 bytes, so the first cut falls inside the length itself.
    phone->sendBytes(split.left(1));
    // Without the pauses the parts could be joined on the way and read as one, and the split would
    // not be tested.
    await(pause(30));
    phone->sendBytes(split.mid(1, 9));
    await(pause(30));
    phone->sendBytes(split.mid(10));
    const Outcome<QByteArray> got = await(std::move(pending));
    EXPECT_EQ(got.value, "split message");

    // A header announcing 65,535 bytes waits for all of them.
    const QByteArray largest(65519, 'L');
    // 65,519 bytes of text and the 16-byte tag make 65,535, the most that the two length bytes can
    // announce.
    const QByteArray frame = frameOf(t.encrypt(largest));
    ASSERT_EQ(frame.size(), 2 + 65535);
    ASSERT_EQ(quint8(frame[0]), 0xFF);
    ASSERT_EQ(quint8(frame[1]), 0xFF);
    bool arrived = false;
    // The coroutine writes to a local of the test through the pointer, so it has to finish before
    // the test returns; awaiting it below sees to that.
    auto waiting = [](std::shared_ptr<ShareChannel> ch, bool* done) -> QCoro::Task<QByteArray> {
        auto next = ch->receive();
        QByteArray m = co_await next;
        *done = true;
        co_return m;
    }(channel, &arrived);
    phone->sendBytes(frame.left(frame.size() - 1));
    // Flushing and then pausing gives all but the last byte time to reach the PC, so that the flag
    // still being false shows a frame held back and not one still on its way.
    await(phone->flush());
    await(pause(100));
    EXPECT_FALSE(arrived) << "delivered before its last byte";
    phone->sendBytes(frame.right(1));
    EXPECT_EQ(await(std::move(waiting)), largest);
    EXPECT_TRUE(arrived);
}

TEST(ShareChannel, SendAndReceiveAfterClose) {
    const auto [channel, phone] = linkPhone();

    // This receive is already waiting when the channel closes: it must end with the error and not
    // hang.
    auto pending = settle(channel->receive());
    channel->close();
    channel->close(); // idempotent
    EXPECT_EQ(await(std::move(pending)).error, "share channel closed");
    EXPECT_EQ(sendError(channel, "late"), "share channel closed");
    EXPECT_EQ(receiveError(*channel), "share channel closed");
    EXPECT_TRUE(channel->closed());
    EXPECT_TRUE(await(phone->waitClosed(kHangGuardMs))) << "the phone sees the connection go";
    await(channel->flush()); // nothing to wait for on a closed channel
}

TEST(ShareChannel, MessagesSentBeforeThePhoneClosesAreStillRead) {
    const auto [channel, phone] = linkPhone();
    phone->send("last words");
    phone->send("really last");
    // Both messages leave the phone before it closes.
    await(phone->flush());
    phone->close();
    // Nothing is read until the channel has noticed the close, so the two messages must outlast it
    // in the channel's queue. The error comes only once that queue is empty.
    TRY_VERIFY(channel->closed());
    EXPECT_EQ(await(channel->receive()), "last words");
    EXPECT_EQ(await(channel->receive()), "really last");
    EXPECT_EQ(receiveError(*channel), "share channel closed");
    EXPECT_EQ(sendError(channel, "to nobody"), "share channel closed");
}

// The PC's request can meet a phone that has just sent its last message and gone:
// the failed send must not take that message with it, whether the PC had read it
// from the system yet or not.
TEST(ShareChannel, AFailedSendLeavesWhatThePhoneSentBeforeItWentReadable) {
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "the phone resets" : "the phone closes");
        const auto [channel, phone] = linkPhone();
        phone->send("stopped");
        phone->goAway(reset);
        // No turn of the event loop before the first send: the message is still the
        // system's. After a close that send still goes out, earns the phone's reset, and
        // a later one fails.
        QString error;
        // The loop stops at the first send that fails. If all five went through, the error would
        // stay empty and the check below would fail.
        for (int i = 0; i < 5 && error.isEmpty(); ++i)
            error = sendError(channel, "read");
        EXPECT_EQ(error, "share channel closed");
        EXPECT_EQ(await(channel->receive()), "stopped");
        EXPECT_EQ(receiveError(*channel), "share channel closed");
    }
}

TEST(ShareChannel, MessageThatDoesNotDecryptClosesTheChannel) {
    // Each body is framed with a correct length, so the frame itself is cut out properly and only
    // its decryption fails. Fewer than 16 bytes cannot hold a tag and are refused as too short; 40
    // bytes are long enough and fail authentication.
    const struct {
        const char* name;
        std::function<QByteArray(NoiseTransport&)> body;
        const char* error;
    } cases[] = {
        {"random bytes", [](NoiseTransport&) { return QByteArray(40, 'r'); },
         "NoiseException: authentication failed"},
        {"shorter than a tag", [](NoiseTransport&) { return QByteArray(15, 'r'); },
         "NoiseException: message too short"},
        {"empty frame", [](NoiseTransport&) { return QByteArray(); },
         "NoiseException: message too short"},
        {"flipped bit",
         [](NoiseTransport& t) {
             QByteArray m = t.encrypt("hello");
             m[2] = char(m[2] ^ 4);
             return m;
         },
         "NoiseException: authentication failed"},
        {"skipped nonce",
         [](NoiseTransport& t) {
             // The phone's nonce moves on although this message is never sent, so the PC tries
             // "second" with the nonce of "lost".
             t.encrypt("lost");
             return t.encrypt("second");
         },
         "NoiseException: authentication failed"},
    };
    TestPc pc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a new link, since the one before it ended with its channel closed.
        const auto [channel, phone] = linkPhone(pc, pc.phone());
        phone->sendFrame(c.body(*phone->transport()));
        EXPECT_EQ(receiveError(*channel), c.error);
        EXPECT_TRUE(channel->closed());
        EXPECT_TRUE(await(phone->waitClosed(kHangGuardMs)));
    }
}

// Frames decrypt as they arrive: those before one that does not decrypt are still
// read, in order, and its error comes after them and closes the channel.
TEST(ShareChannel, MessagesBeforeAFrameThatDoesNotDecryptAreStillRead) {
    const auto [channel, phone] = linkPhone();
    NoiseTransport& t = *phone->transport();
    const QByteArray largest(65519, 'L');
    // One statement each: the nonces go in this order.
    QByteArray bytes = frameOf(t.encrypt("before"));
    bytes += frameOf(t.encrypt(largest));
    bytes += frameOf(QByteArray(40, 'r'));
    // This frame is encrypted properly, yet it must never come out, because the bad frame ahead of
    // it ends the channel.
    bytes += frameOf(t.encrypt("after"));
    phone->sendBytes(bytes);
    await(phone->flush());
    // No one is receiving during the pause, so the frames are taken in and the bad one is met
    // before the first message is asked for.
    await(pause(100));
    EXPECT_EQ(await(channel->receive()), "before");
    EXPECT_EQ(await(channel->receive()), largest);
    EXPECT_EQ(receiveError(*channel), "NoiseException: authentication failed");
    EXPECT_TRUE(channel->closed());
    EXPECT_EQ(receiveError(*channel), "share channel closed");
    EXPECT_TRUE(await(phone->waitClosed(kHangGuardMs)));
}

TEST(ShareChannel, FailedSendReachesOnlyItsCaller) {
    const auto [channel, phone] = linkPhone();
    // With its tag this message would have 65,536 bytes, one more than a frame can carry. The send
    // fails but the channel stays open, as the next send shows.
    EXPECT_EQ(sendError(channel, QByteArray(65520, 'x')), "NoiseException: message too long");
    EXPECT_EQ(sendError(channel, "after"), "");
    EXPECT_EQ(await(phone->receive()), "after") << "the refused message used no nonce";
}

// A phone that sends nothing, and one that sends its first message too slowly, are
// both dropped once the first frame has not come in 10 seconds.
TEST(ShareChannel, SilentAndSlowPhonesAreDroppedAfterTenSeconds) {
    TestPc pc;
    PhoneLinkOptions silent = pc.phone();
    silent.silent = true;
    PhoneLinkOptions slow = pc.phone();
    slow.byteDelay = std::chrono::milliseconds(250); // about 75 bytes: some 19 s

    QElapsedTimer clock;
    clock.start();
    // Each phone's connect is followed by its own accept, which pairs the first accepted
    // connection with the silent phone. All four tasks start before the first co_await, so the two
    // ten-second waits overlap and the order of the awaits below costs no time.
    const auto run = [](TestPc* p, PhoneLinkOptions a,
                        PhoneLinkOptions b) -> QCoro::Task<std::pair<Pair, Pair>> {
        auto silentPhone = settle(PhoneLink::connect(std::move(a)));
        auto firstPc = settle(p->accept());
        auto slowPhone = settle(PhoneLink::connect(std::move(b)));
        auto secondPc = settle(p->accept());
        std::pair<Pair, Pair> out;
        out.first.pc = co_await firstPc;
        out.second.pc = co_await secondPc;
        out.first.phone = co_await silentPhone;
        out.second.phone = co_await slowPhone;
        co_return out;
    };
    auto [silentPair, slowPair] = await(run(&pc, silent, slow));
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(silentPair.pc.error, "share handshake timed out");
    EXPECT_EQ(slowPair.pc.error, "share handshake timed out");
    // The check leaves 100 ms below the ten seconds for timer inaccuracy.
    EXPECT_GE(elapsed, 9900) << "dropped before its time";
    // The silent phone's connect succeeds without a handshake and gives a link whose closing can
    // be watched. The slow phone is still sending when it is dropped, so there the connect itself
    // fails.
    ASSERT_TRUE(silentPair.phone.value);
    EXPECT_TRUE(await((*silentPair.phone.value)->waitClosed(kHangGuardMs)));
    EXPECT_EQ(slowPair.phone.error, "connection closed");
}

TEST(ShareChannel, PhoneSendingItsFirstMessageByteByByteIsAccepted) {
    TestPc pc;
    PhoneLinkOptions options = pc.phone();
    // About 75 bytes at 2 ms each take some 150 ms, far inside the ten seconds allowed for the
    // first frame.
    options.byteDelay = std::chrono::milliseconds(2);
    const auto [channel, phone] = linkPhone(pc, options);
    EXPECT_EQ(channel->code(), phone->code());
}

// However a stream of frames is cut into reads, the same frames come out, whole.
TEST(FrameCutter, EverySplitOfAStreamGivesTheSameFrames) {
    // The bodies cover an empty frame and one of 300 bytes, whose length (0x012c) needs both
    // length bytes. The whole stream has 314 bytes.
    const QList<QByteArray> frames = {"first", "", QByteArray(300, 'x'), "z"};
    QByteArray stream;
    for (const QByteArray& f : frames)
        stream += frameOf(f);
    ASSERT_EQ(stream.left(2).toHex(), "0005");
    for (qsizetype a = 0; a <= stream.size(); ++a) {
        // The first cut falls at every position, the second at every seventh from there on. When
        // both are equal the middle part is empty, so appending nothing must be harmless too.
        for (qsizetype b = a; b <= stream.size(); b += 7) {
            FrameCutter cutter;
            QList<QByteArray> out;
            const auto take = [&out](QByteArray body) { out.append(std::move(body)); };
            cutter.append(stream.left(a), take);
            cutter.append(stream.mid(a, b - a), take);
            cutter.append(stream.mid(b), take);
            ASSERT_EQ(out, frames) << "split at " << a << " and " << b;
            ASSERT_EQ(cutter.pending(), 0);
        }
    }
    // A frame's start waits for the rest of it.
    FrameCutter cutter;
    int count = 0;
    // The length announces 65,535 bytes and only 65,534 follow, so no frame comes out. The 65,536
    // bytes pending are those and the two length bytes.
    cutter.append(QByteArray::fromHex("ffff") + QByteArray(65534, 'a'),
                  [&](QByteArray) { ++count; });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cutter.pending(), 65536);
    // The count rises only for a body of full size, so a shortened frame would fail the check as
    // well.
    cutter.append("a", [&](QByteArray body) { count += body.size() == 65535; });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(frameOf(QByteArray(65535, 'b')).size(), 65537);
    // 65,536 does not fit into two length bytes, so frameOf() has to throw instead of writing a
    // wrong length.
    EXPECT_THROW(frameOf(QByteArray(65536, 'b')), OmbrelError);
}

// Frames that lie wholly inside a read are handed out where they lie; only a frame
// split across reads is gathered first.
TEST(FrameCutter, WholeFramesAreHandedOutWhereTheyLie) {
    const QByteArray stream = frameOf("one") + frameOf("") + frameOf("three");
    // The stream has 14 bytes: 5 for "one", 2 for the empty frame and 7 for "three". The first
    // read ends after 11, with the length and "th" of the last frame, which are the 4 bytes
    // pending below.
    const QByteArray first = stream.left(stream.size() - 3);
    const QByteArray rest = stream.right(3);
    FrameCutter cutter;
    QByteArrayView read;
    QList<QByteArray> bodies;
    QList<bool> inRead;
    // The callback compares each body's address with the bounds of `read`, so `read` must be set
    // before every cut(). It keeps a copy of the body, because a view does not own its bytes.
    const auto onFrame = [&](QByteArrayView body) {
        bodies.append(body.toByteArray());
        inRead.append(body.data() >= read.data() &&
                      body.data() + body.size() <= read.data() + read.size());
    };
    read = first;
    cutter.cut(read, onFrame);
    EXPECT_EQ(cutter.pending(), 4);
    read = rest;
    cutter.cut(read, onFrame);
    EXPECT_EQ(bodies, (QList<QByteArray>{"one", "", "three"}));
    // "three" began in the first read and ended in the second, so it was put together outside both
    // and lies in neither.
    EXPECT_EQ(inRead, (QList<bool>{true, true, false}));
    EXPECT_EQ(cutter.pending(), 0);
}
