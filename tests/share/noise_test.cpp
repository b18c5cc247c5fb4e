// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseInitiator.h"
#include "core/share/NoiseException.h"
#include "core/share/NoiseResponder.h"
#include "core/share/ShareProtocol.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

using namespace ombrel;
using ombrel::test::NoiseInitiator;

namespace {

// Exercises the PC's Noise responder and the transport ciphers that follow the handshake, against
// a published vector and against the test phone's initiator. A handshake runs writeMessage1,
// readMessage1, writeMessage2, readMessage2, after which each side holds a transport with one
// cipher and one counter per direction. The vector tests pin the exact bytes; the others cover
// altered, replayed, misplaced and wrongly sized messages, whose errors are compared as text.
// Responders and ciphers change with use, so tests build their own.
QByteArray unhex(const nlohmann::json& text) {
    return QByteArray::fromHex(QByteArray::fromStdString(text.get<std::string>()));
}

// The published Noise_NKpsk0_25519_ChaChaPoly_SHA256 vector (cacophony).
struct Vector {
    // respStatic is the PC's private key. respStaticPublic is its public half, read from the
    // initiator's side of the file, so the two can be checked against each other.
    QByteArray prologue, psk, initEphemeral, respStatic, respStaticPublic, respEphemeral,
        handshakeHash;
    // Entries 0 and 1 are the handshake messages, and transport messages start at index 2.
    std::vector<std::pair<QByteArray, QByteArray>> messages; // payload, ciphertext

    static Vector load() {
        QFile file(
            QStringLiteral(OMBREL_SHARE_VECTORS "/noise-nkpsk0-25519-chachapoly-sha256.json"));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("vector file missing");
        const auto doc = nlohmann::json::parse(file.readAll().toStdString());
        const auto& v = doc["vectors"][0];
        Vector out;
        // This has to be EXPECT: ASSERT returns without a value, which does not compile in a
        // function that returns a Vector.
        EXPECT_EQ(v["protocol_name"], share::kProtocolName);
        out.prologue = unhex(v["resp_prologue"]);
        out.psk = unhex(v["resp_psks"][0]);
        out.initEphemeral = unhex(v["init_ephemeral"]);
        out.respStatic = unhex(v["resp_static"]);
        out.respStaticPublic = unhex(v["init_remote_static"]);
        out.respEphemeral = unhex(v["resp_ephemeral"]);
        out.handshakeHash = unhex(v["handshake_hash"]);
        for (const auto& m : v["messages"])
            out.messages.emplace_back(unhex(m["payload"]), unhex(m["ciphertext"]));
        return out;
    }
};

// Runs the step and gives back the text of its NoiseException. Any other exception passes through
// and fails the test, so a wrong exception type is not mistaken for the right error.
QString noiseError(const std::function<void()>& step) {
    try {
        step();
    } catch (const NoiseException& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// A fresh PC key, psk and prologue, as one invitation has them.
struct Invitation {
    // Made once per object, so a copy keeps the same key. Tests rely on this to change one field
    // of a copy and leave the others equal.
    NoiseKeyPair s = noiseNewStaticKey();
    QByteArray psk = QByteArray(32, '\x5a');
    QByteArray prologue = share::kPrologue;

    // Each call gives a new responder at its first step, because one responder serves a single
    // handshake.
    NoiseResponder responder() const { return NoiseResponder(prologue, s, toSecureBytes(psk)); }
    NoiseInitiator initiator() const {
        return NoiseInitiator(prologue, s.publicKey(), toSecureBytes(psk));
    }
};

// A responder and an initiator that completed a handshake.
struct Connected {
    NoiseTransport pc;
    NoiseTransport phone;

    static Connected make() {
        const Invitation inv;
        NoiseResponder responder = inv.responder();
        NoiseInitiator initiator = inv.initiator();
        responder.readMessage1(initiator.writeMessage1("{}"));
        initiator.readMessage2(responder.writeMessage2("{}"));
        // The transports are moved out because the responder and the initiator end with this
        // function.
        return {std::move(*responder.transport()), std::move(*initiator.transport())};
    }
};

} // namespace

TEST(Noise, ResponderReproducesThePublishedVector) {
    const Vector v = Vector::load();
    NoiseKeyPair s = NoiseKeyPair::fromPrivate(v.respStatic);
    // Everything after this depends on the key pair, so a wrong public key stops the test here.
    ASSERT_EQ(s.publicKey().toHex(), v.respStaticPublic.toHex());
    NoiseResponder responder(v.prologue, s, toSecureBytes(v.psk));
    // The ephemeral key is otherwise fresh, and message 2 would then never match the fixed bytes.
    // It must be set before writeMessage2 uses it.
    responder._presetEphemeral(NoiseKeyPair::fromPrivate(v.respEphemeral));

    EXPECT_EQ(responder.readMessage1(v.messages[0].second).toHex(), v.messages[0].first.toHex());
    EXPECT_EQ(responder.writeMessage2(v.messages[1].first).toHex(), v.messages[1].second.toHex());
    ASSERT_TRUE(responder.transport());
    NoiseTransport& t = *responder.transport();
    // The hash covers the handshake as a whole, so both sides having the published value means
    // they agree on all that went into it.
    EXPECT_EQ(t.handshakeHash().toHex(), v.handshakeHash.toHex());
    // After the handshake the messages alternate: phone to PC, then PC to phone.
    for (std::size_t i = 2; i < v.messages.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [payload, ciphertext] = v.messages[i];
        // Index 2 is the phone's first transport message, so the PC decrypts the even entries and
        // encrypts the odd ones. Taking them in order also moves each counter as the vector
        // expects.
        if (i % 2 == 0)
            EXPECT_EQ(t.decrypt(ciphertext).toHex(), payload.toHex());
        else
            EXPECT_EQ(t.encrypt(payload).toHex(), ciphertext.toHex());
    }
}

// The test phone's side must speak the same bytes, or round trips prove nothing.
TEST(Noise, TestInitiatorReproducesThePublishedVector) {
    const Vector v = Vector::load();
    NoiseInitiator initiator(v.prologue, v.respStaticPublic, toSecureBytes(v.psk));
    initiator.presetEphemeral(NoiseKeyPair::fromPrivate(v.initEphemeral));
    EXPECT_EQ(initiator.writeMessage1(v.messages[0].first).toHex(), v.messages[0].second.toHex());
    EXPECT_EQ(initiator.readMessage2(v.messages[1].second).toHex(), v.messages[1].first.toHex());
    NoiseTransport& t = *initiator.transport();
    EXPECT_EQ(t.handshakeHash().toHex(), v.handshakeHash.toHex());
    for (std::size_t i = 2; i < v.messages.size(); ++i) {
        const auto& [payload, ciphertext] = v.messages[i];
        // The parity is the mirror of the responder's test: the phone encrypts the even entries.
        if (i % 2 == 0)
            EXPECT_EQ(t.encrypt(payload).toHex(), ciphertext.toHex());
        else
            EXPECT_EQ(t.decrypt(ciphertext).toHex(), payload.toHex());
    }
}

TEST(Noise, MessageOneOfFortyEightBytesCarriesAnEmptyPayload) {
    const Invitation inv;
    NoiseInitiator initiator = inv.initiator();
    const QByteArray m1 = initiator.writeMessage1({});
    // 32 bytes of ephemeral key and a 16-byte tag over the empty payload, which is the least a
    // message 1 can be.
    ASSERT_EQ(m1.size(), 48);
    NoiseResponder responder = inv.responder();
    EXPECT_EQ(responder.readMessage1(m1), QByteArray());
    // The step is 1 once message 1 is read and 2 once message 2 is written.
    EXPECT_EQ(responder.step(), 1);
}

// Each case spoils one input of the handshake: the psk, the PC's key, the prologue, the payload or
// the ephemeral key. All of them give the same error text, so the caller cannot tell from it which
// input was wrong.
TEST(Noise, MessageOneFromAnotherInvitationOrAlteredFailsAuthentication) {
    const Invitation pc;
    struct Case {
        const char* name;
        std::function<QByteArray()> message1;
    };
    const Case cases[] = {
        {"another psk",
         [&] {
             Invitation other = pc;
             other.psk[0] = '\x01';
             return other.initiator().writeMessage1("{}");
         }},
        {"another PC static key",
         [&] {
             Invitation other = pc;
             other.s = noiseNewStaticKey();
             return other.initiator().writeMessage1("{}");
         }},
        {"another prologue",
         [&] {
             Invitation other = pc;
             other.prologue = "OmbrelShare-Noise-v2";
             return other.initiator().writeMessage1("{}");
         }},
        {"a flipped bit in the payload",
         [&] {
             QByteArray m = pc.initiator().writeMessage1("{\"name\":\"x\"}");
             // The first 32 bytes are the ephemeral key, so byte 40 is the ninth of the encrypted
             // payload. The payload is 12 bytes long, which puts the change before the tag at byte
             // 44.
             m[40] = char(m[40] ^ 0x10);
             return m;
         }},
        {"a flipped bit in the ephemeral key",
         [&] {
             QByteArray m = pc.initiator().writeMessage1("{}");
             m[3] = char(m[3] ^ 0x01);
             return m;
         }},
        {"a small-order ephemeral key", [] { return QByteArray(64, '\0'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new responder for each case, since one that failed refuses all further steps.
        NoiseResponder responder = pc.responder();
        const QByteArray m1 = c.message1();
        EXPECT_EQ(noiseError([&] { responder.readMessage1(m1); }), "authentication failed");
        // A failed responder is done with: message 2 never goes out.
        EXPECT_EQ(noiseError([&] { responder.writeMessage2({}); }), "out of order");
    }
}

// Sizes from 48 to 65535 are accepted. The rows stand on both sides of each limit, and the error
// text shows whether the size check or the decryption refused the message.
TEST(Noise, MessageOneSizeLimits) {
    const Invitation pc;
    const struct {
        qsizetype size;
        const char* error;
    } cases[] = {
        {0, "bad handshake message"},
        {47, "bad handshake message"},
        {65536, "bad handshake message"},
        {100000, "bad handshake message"},
        // Long enough to be read; a message of random bytes cannot verify.
        {65535, "authentication failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        NoiseResponder responder = pc.responder();
        const QByteArray m1(c.size, '\x07');
        EXPECT_EQ(noiseError([&] { responder.readMessage1(m1); }), c.error);
    }
    // The largest message 1 a phone can send is read.
    NoiseInitiator initiator = pc.initiator();
    // 65535 less 48 bytes of key and tag, so that message 1 comes to exactly 65535.
    const QByteArray payload(65535 - 48, 'p');
    NoiseResponder responder = pc.responder();
    EXPECT_EQ(responder.readMessage1(initiator.writeMessage1(payload)), payload);
}

TEST(Noise, StepsOutOfOrder) {
    const Invitation pc;
    NoiseResponder fresh = pc.responder();
    EXPECT_EQ(noiseError([&] { fresh.writeMessage2({}); }), "out of order");

    NoiseResponder responder = pc.responder();
    const QByteArray m1 = pc.initiator().writeMessage1({});
    responder.readMessage1(m1);
    // A call out of order is refused but does no harm: message 2 can still be written next. This
    // differs from failed authentication, which ends the responder.
    EXPECT_EQ(noiseError([&] { responder.readMessage1(m1); }), "out of order");
    responder.writeMessage2({});
    EXPECT_EQ(responder.step(), 2);
    EXPECT_EQ(noiseError([&] { responder.writeMessage2({}); }), "out of order");
    EXPECT_EQ(noiseError([&] { responder.readMessage1(m1); }), "out of order");
}

TEST(Noise, StartChecksKeyAndPskSizes) {
    const QByteArray key(32, 'k');
    const struct {
        // The row with both sizes 0 expects the key error, which fixes the order of the checks:
        // key first, then psk.
        qsizetype rs, psk;
        const char* error;
    } cases[] = {
        {31, 32, "bad static key"}, {33, 32, "bad static key"}, {0, 0, "bad static key"},
        {32, 31, "bad psk"},        {32, 33, "bad psk"},        {32, 0, "bad psk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rs << " " << c.psk);
        EXPECT_EQ(noiseError([&] {
                      detail::startSymmetricState("p", QByteArray(c.rs, 'r'),
                                                  QByteArray(c.psk, 's'));
                  }),
                  c.error);
    }
    // The responder reaches the psk test when message 1 arrives.
    NoiseResponder responder(share::kPrologue, noiseNewStaticKey(), SecureBytes(16));
    // The constructor takes the 16-byte psk without complaint. The message has the least valid
    // size, 48, so that the size check does not answer first.
    EXPECT_EQ(noiseError([&] { responder.readMessage1(QByteArray(48, 'x')); }), "bad psk");
}

TEST(Noise, FirstTransportMessagesUseNonceZeroInBothDirections) {
    Connected c = Connected::make();
    // Both counters start at zero after the handshake; the messages sent during it do not count
    // here.
    EXPECT_EQ(c.pc.sendCipher().n(), 0u);
    EXPECT_EQ(c.pc.receiveCipher().n(), 0u);
    // The PC's first message is the phone's first received, and the other way round.
    EXPECT_EQ(c.phone.decrypt(c.pc.encrypt("to phone")), "to phone");
    EXPECT_EQ(c.pc.decrypt(c.phone.encrypt("to pc")), "to pc");
    // One message went each way, so each counter moved by one, independently of the other.
    EXPECT_EQ(c.pc.sendCipher().n(), 1u);
    EXPECT_EQ(c.pc.receiveCipher().n(), 1u);
    EXPECT_EQ(c.pc.handshakeHash(), c.phone.handshakeHash());
    // Each direction has its own key: a message cannot be reflected back.
    const QByteArray own = c.pc.encrypt("echo");
    // The message was sealed with nonce 1 and the receive counter is also 1, so the nonces agree
    // and only the differing keys can make this fail.
    EXPECT_EQ(noiseError([&] { c.pc.decrypt(own); }), "authentication failed");
}

TEST(Noise, TransportSizeLimits) {
    Connected c = Connected::make();
    // 65519 bytes and the 16-byte tag make 65535, the largest message; one byte more is refused.
    EXPECT_EQ(c.pc.encrypt(QByteArray(65519, 'a')).size(), 65535);
    EXPECT_EQ(noiseError([&] { c.pc.encrypt(QByteArray(65520, 'a')); }), "message too long");
    EXPECT_EQ(c.pc.sendCipher().n(), 1u) << "a refused message uses no nonce";

    // A genuine message first brings the receive counter to 1, the value that must survive the
    // refused ones below.
    const QByteArray largest = c.phone.encrypt(QByteArray(65519, 'b'));
    EXPECT_EQ(c.pc.decrypt(largest), QByteArray(65519, 'b'));
    const struct {
        qsizetype size;
        const char* error;
    } cases[] = {{0, "message too short"},
                 {15, "message too short"},
                 {16, "authentication failed"},
                 {65536, "message too long"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.size);
        // 16 bytes is the size of a tag alone, an empty message, so it passes the size check and
        // fails only at verification.
        EXPECT_EQ(noiseError([&] { c.pc.decrypt(QByteArray(k.size, 'z')); }), k.error);
        EXPECT_EQ(c.pc.receiveCipher().n(), 1u);
    }
}

TEST(Noise, AlteredMessageLeavesTheReceiveCounterUnchanged) {
    Connected c = Connected::make();
    const QByteArray message = c.phone.encrypt("hello, PC");
    // The message is 9 + 16 = 25 bytes, or 200 bits. Steps of 13 try 16 of them, from bit 0 to bit
    // 195, reaching both text and tag. As 13 and 8 share no factor, every position within a byte
    // is hit; bit 13, for example, is bit 5 of byte 1.
    for (qsizetype bit = 0; bit < message.size() * 8; bit += 13) {
        QByteArray altered = message;
        altered[bit / 8] = char(altered[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_EQ(noiseError([&] { c.pc.decrypt(altered); }), "authentication failed") << bit;
        EXPECT_EQ(c.pc.receiveCipher().n(), 0u);
    }
    // The counter did not move, so the genuine message still opens.
    EXPECT_EQ(c.pc.decrypt(message), "hello, PC");
}

TEST(Noise, ReplayedOrReorderedMessagesFail) {
    Connected c = Connected::make();
    const QByteArray first = c.phone.encrypt("1");
    const QByteArray second = c.phone.encrypt("2");
    // The second message was sealed with nonce 1 while the receiver still expects 0. The failure
    // leaves the counter at 0, so the first then opens and moves it to 1. The replayed first now
    // fails, and the second opens.
    EXPECT_EQ(noiseError([&] { c.pc.decrypt(second); }), "authentication failed");
    EXPECT_EQ(c.pc.decrypt(first), "1");
    EXPECT_EQ(noiseError([&] { c.pc.decrypt(first); }), "authentication failed");
    EXPECT_EQ(c.pc.decrypt(second), "2");
}

// The 12-byte nonce is four zero bytes and then the counter, little-endian, unlike the big-endian
// numbers of the share messages.
TEST(Noise, NonceBytes) {
    NoiseCipherState cipher(SecureBytes(32, 1));
    const struct {
        std::uint64_t n;
        const char* hex;
    } cases[] = {
        {0, "000000000000000000000000"},
        {1, "000000000100000000000000"},
        {0x0102030405060708, "000000000807060504030201"},
    };
    for (const auto& c : cases) {
        cipher._setN(c.n);
        const auto nonce = cipher._nonce();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(nonce.data()), 12).toHex(), c.hex);
    }
}

TEST(Noise, LastNonceIsNeverUsed) {
    NoiseCipherState cipher(SecureBytes(32, 1));
    // The highest value is reserved. The counter at 2^64 - 2 still seals one message and then
    // stands at 2^64 - 1, where the next call is refused.
    cipher._setN(std::numeric_limits<std::uint64_t>::max() - 1);
    const QByteArray c = cipher.encryptWithAd("ad", "last");
    EXPECT_EQ(noiseError([&] { cipher.encryptWithAd("ad", "one more"); }), "nonce exhausted");
    // The counter stays at the top and does not wrap to 0, which would use old nonces again under
    // the same key.
    EXPECT_EQ(cipher.n(), std::numeric_limits<std::uint64_t>::max());

    NoiseCipherState receiver(SecureBytes(32, 1));
    // The receiver needs the same key and the same counter as the sender had, or the message would
    // not open.
    receiver._setN(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(receiver.decryptWithAd("ad", c), "last");
}

TEST(Noise, CipherWithoutKeyPassesBytesThrough) {
    NoiseCipherState cipher;
    // Without a key no tag is added or expected, and the counter stands still. Even the single
    // byte below is taken, though it is shorter than a tag.
    EXPECT_EQ(cipher.encryptWithAd("ad", "plain"), "plain");
    EXPECT_EQ(cipher.decryptWithAd("ad", "x"), "x");
    EXPECT_EQ(cipher.n(), 0u);
}

TEST(Noise, AssociatedDataIsAuthenticated) {
    NoiseCipherState sender(SecureBytes(32, 9));
    NoiseCipherState receiver(SecureBytes(32, 9));
    const QByteArray c = sender.encryptWithAd("hash A", "secret");
    // The associated data is not sent with the message, so both sides must supply the same bytes.
    // The failed try uses up no nonce, which is why the right data opens the message afterwards.
    EXPECT_EQ(noiseError([&] { receiver.decryptWithAd("hash B", c); }), "authentication failed");
    EXPECT_EQ(receiver.decryptWithAd("hash A", c), "secret");
}

TEST(Noise, ExceptionPrintsItsPrefix) {
    const NoiseException e("out of order");
    // what() has the prefix, while message() is the bare text that noiseError returns and the
    // tests compare.
    EXPECT_STREQ(e.what(), "NoiseException: out of order");
    EXPECT_EQ(e.message(), "out of order");
}
