// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneWire.h"
#include "core/Errors.h"
#include "core/share/ShareInvite.h"
#include "core/share/ShareRefused.h"
#include "core/share/ShareRequest.h"
#include "core/share/ShareResponse.h"
#include "core/share/ShortCode.h"

#include <QDateTime>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

// Checks the byte and text formats that the PC and the phone exchange: the short code taken from a
// hash, requests, responses, the refusal exception and the invitation text. What the PC encodes is
// compared with fixed hex or JSON and, for requests and the full invitation, read back through the
// phone-side test helpers, so both directions are covered. Responses go the other way and are
// decoded from hex or from bytes the helpers make. The tests share no state; decodeError turns a
// thrown FormatError into its text so that rejected input can sit in a table.
QString decodeError(const QByteArray& message) {
    try {
        ShareResponse::decode(message);
    } catch (const FormatError& e) {
        return e.message();
    }
    // This marker matches none of the expected error texts, so a message that decodes when it
    // should not fails the comparison.
    return QStringLiteral("(decoded)");
}

} // namespace

// The code is the first 20 bits of the hash, cut into four groups of five, each written as one
// character. For 123456 the groups are 00010 01000 11010 00101, that is 2, 8, 26 and 5, which
// print as 28-T5: values from ten up are letters, and some letters are skipped.
TEST(ShareMessages, ShortCode) {
    const struct {
        const char* hashStart;
        const char* code;
    } cases[] = {
        {"000000", "00-00"},
        {"ffff0f", "ZZ-ZG"},
        {"123456", "28-T5"},
        // The bits after the first 20 do not count.
        {"12345f", "28-T5"},
        {"ffffff", "ZZ-ZZ"},
        // The four groups of five bits are 1, 2, 3 and 4.
        {"088640", "12-34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hashStart);
        QByteArray h = QByteArray::fromHex(c.hashStart);
        // Fills the three given bytes up to 32. The filler is not zero, so a code that took in
        // later bytes would show.
        h.append(QByteArray(29, '\xA5'));
        EXPECT_EQ(shortCode(h), c.code);
    }
}

TEST(ShareMessages, ReadRequestLayout) {
    const QByteArray r =
        ShareRequest::encode(ShareRequestType::read, 7, "a/b", 4'194'304, 4'194'304);
    // One byte of type, four of id, eight of offset, four of length and then the path: 17 + 3 = 20
    // bytes. Numbers are big-endian, so the offset 4'194'304 (0x400000) ends in 40 00 00.
    EXPECT_EQ(r.size(), 20);
    EXPECT_EQ(r.toHex(' '), "05 00 00 00 07 00 00 00 00 00 40 00 00 00 40 00 00 61 2f 62");
}

// The fixed fields are written for every type, as zeros where a type has no use for them, so a
// request without a path is 17 bytes long. The id and offset with a different value in each byte
// pin the byte order, and the accented path pins UTF-8: its five characters take eight bytes.
TEST(ShareMessages, RequestsOfEveryType) {
    const struct {
        ShareRequestType type;
        std::uint32_t id;
        QString path;
        std::uint64_t offset;
        std::uint32_t length;
        const char* hex;
    } cases[] = {
        {ShareRequestType::open, 1, "3_abc", 0, 0, "020000000100000000000000000000000033 5f616263"},
        {ShareRequestType::getDb, 2, "", 0, 0, "0300000002000000000000000000000000"},
        {ShareRequestType::list, 0x01020304, "", 0, 0, "0401020304000000000000000000000000"},
        {ShareRequestType::list, 3, QString::fromUtf8("Été/ß"), 0, 0,
         "0400000003000000000000000000000000c38974c3a92fc39f"},
        {ShareRequestType::read, 0xFFFFFFFF, "f", 0x0102030405060708, 0xFFFFFFFF,
         "05ffffffff0102030405060708ffffffff66"},
        {ShareRequestType::bye, 9, "", 0, 0, "0600000009000000000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray encoded = ShareRequest::encode(c.type, c.id, c.path, c.offset, c.length);
        // Spaces are taken out of the expected hex because one row has one inside it, while
        // toHex() without a separator writes none.
        EXPECT_EQ(encoded.toHex(), QByteArray(c.hex).replace(" ", ""));
        // The phone reads back what the PC meant.
        const test::PhoneRequest back = test::decodeRequest(encoded);
        EXPECT_EQ(back.type, int(c.type));
        EXPECT_EQ(back.id, c.id);
        EXPECT_EQ(back.offset, c.offset);
        EXPECT_EQ(back.length, c.length);
        EXPECT_EQ(back.path, c.path);
    }
}

// A response is one byte of type, four of big-endian id, one of the last flag, and the rest is
// payload. 8100000007017879 is thus data for request 7, last piece, with the payload 78 79. Six
// bytes are enough, and the payload is then empty.
TEST(ShareMessages, ResponseDecoding) {
    const struct {
        const char* hex;
        ShareResponseType type;
        std::uint32_t id;
        bool last;
        const char* payloadHex;
    } valid[] = {
        {"800000000700", ShareResponseType::info, 7, false, ""},
        {"8100000007017879", ShareResponseType::data, 7, true, "7879"},
        // Only 1 means last.
        {"8100000007027879", ShareResponseType::data, 7, false, "7879"},
        {"81000000070000", ShareResponseType::data, 7, false, "00"},
        {"82ffffffff0062616420", ShareResponseType::error, 0xFFFFFFFF, false, "62616420"},
        {"830000000000", ShareResponseType::allowed, 0, false, ""},
        {"840000000000", ShareResponseType::stopped, 0, false, ""},
        {"85000000000041", ShareResponseType::refused, 0, false, "41"},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.hex);
        const ShareResponse r = ShareResponse::decode(QByteArray::fromHex(c.hex));
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.payload.toHex(), c.payloadHex);
    }
    // Two different errors: a message under six bytes, or one whose first byte is below 0x80, is a
    // bad response, while a first byte from 0x86 up has the form of a response but an unknown
    // type.
    const struct {
        const char* hex;
        const char* error;
    } invalid[] = {
        {"", "bad response"},
        {"8000000007", "bad response"},
        {"060000000700", "bad response"},
        {"000000000000", "bad response"},
        {"7f0000000000", "bad response"},
        {"860000000700", "bad response type"},
        {"ff0000000700", "bad response type"},
    };
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(decodeError(QByteArray::fromHex(c.hex)), c.error);
    }
}

TEST(ShareMessages, AllowedCarriesASaltOnlyWhenSixteenBytes) {
    const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const struct {
        qsizetype size;
        bool salted;
    } cases[] = {{0, false}, {10, false}, {15, false}, {16, true}, {17, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The salt is doubled so that the 17-byte row really has 17 bytes; left() on a single salt
        // would stop at 16 and turn that row into a valid one.
        const QByteArray payload = (salt + salt).left(c.size);
        const ShareResponse r = ShareResponse::decode(
            test::encodeResponse(ShareResponseType::allowed, 0, false, payload));
        EXPECT_EQ(r.vaultSalt().has_value(), c.salted);
        if (c.salted) {
            EXPECT_EQ(*r.vaultSalt(), salt);
        }
    }
    // Sixteen bytes in another response type are no salt.
    const ShareResponse info =
        ShareResponse::decode(test::encodeResponse(ShareResponseType::info, 1, false, salt));
    EXPECT_FALSE(info.vaultSalt());
}

TEST(ShareMessages, ShareRefusedPrintsItsPrefix) {
    const ShareRefused refused("the phone stopped sharing");
    // what() carries the class prefix and is a C string, so its characters are compared, not its
    // address. reason() gives the bare text.
    EXPECT_STREQ(refused.what(), "ShareRefused: the phone stopped sharing");
    EXPECT_EQ(refused.reason(), "the phone stopped sharing");
}

TEST(ShareMessages, InvitationText) {
    ShareInvite invite;
    invite.name = QString::fromUtf8("Büro-PC");
    invite.addresses = {"192.168.1.20", "10.0.0.5"};
    invite.port = 50123;
    invite.publicKey =
        QByteArray::fromHex("31e0303fd6418d2f8c0e78b91f22e8caed0fbe48656dcf4767e4834f701b8f62");
    // The byte fb is chosen for its base64 form: fb fb fb splits into the values 62, 63, 47 and
    // 59, which base64url writes as -_v7 and plain base64 as +/v7. The wrong alphabet would
    // therefore show in the "s" field.
    invite.psk = toSecureBytes(QByteArray(32, '\xfb'));
    invite.expiresAt = QDateTime::fromMSecsSinceEpoch(1'765'000'120'000, Qt::UTC);
    const QString text = invite.encode();

    ASSERT_TRUE(text.startsWith("OBSHARE1:"));
    // Nine is the length of the prefix OBSHARE1: with its colon.
    const QString body = text.mid(9);
    EXPECT_FALSE(body.contains('+') || body.contains('/')) << "base64url, not base64";
    // Text with its padding cut off would neither end in = nor, when padding was due, have a
    // length that divides by four.
    EXPECT_TRUE(body.endsWith('=') || body.size() % 4 == 0);
    // fromBase64 skips characters outside its alphabet by default, so the check for + and / has to
    // come before it and cannot be left to the decoding.
    const QByteArray json = QByteArray::fromBase64(body.toLatin1(), QByteArray::Base64UrlEncoding);
    // Compact, keys in the order v, n, a, p, k, s, e; padding kept inside too.
    EXPECT_EQ(QString::fromUtf8(json),
              QString::fromUtf8(
                  R"({"v":1,"n":"Büro-PC","a":["192.168.1.20","10.0.0.5"],"p":50123,)"
                  R"("k":"MeAwP9ZBjS-MDni5HyLoyu0Pvkhlbc9HZ-SDT3Abj2I=",)"
                  R"("s":"-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s=","e":1765000120000})"));
    // Each field is unpacked by itself, since base64 is used twice: once for the two keys and
    // again for the whole JSON text.
    const auto object = nlohmann::ordered_json::parse(json.toStdString());
    for (const char* key : {"k", "s"}) {
        const std::string field = object[key];
        // 32 bytes make eleven groups of three, the last one short, so 11 * 4 = 44 characters with
        // one = at the end.
        EXPECT_EQ(field.size(), 44u);
        EXPECT_EQ(
            QByteArray::fromBase64(QByteArray::fromStdString(field), QByteArray::Base64UrlEncoding)
                .size(),
            32);
    }

    // The phone's reading gives back the same invitation.
    const ShareInvite back = test::decodeInvite(text);
    EXPECT_EQ(back.name, invite.name);
    EXPECT_EQ(back.addresses, invite.addresses);
    EXPECT_EQ(back.port, invite.port);
    EXPECT_EQ(back.publicKey, invite.publicKey);
    // The secret is held in SecureBytes, so the two are compared through view().
    EXPECT_EQ(view(back.psk), view(invite.psk));
    EXPECT_EQ(back.expiresAt, invite.expiresAt);
}

// Empty or zero values are still written: no addresses give "a":[] and the epoch gives "e":0, so a
// reader finds all seven keys in each invitation.
TEST(ShareMessages, InvitationWithoutAddresses) {
    ShareInvite invite;
    invite.name = "pc";
    invite.port = 1;
    invite.publicKey = QByteArray(32, 0);
    invite.psk = SecureBytes(32, 0);
    invite.expiresAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const QByteArray json =
        QByteArray::fromBase64(invite.encode().mid(9).toLatin1(), QByteArray::Base64UrlEncoding);
    EXPECT_EQ(json,
              R"({"v":1,"n":"pc","a":[],"p":1,"k":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
              R"("s":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","e":0})");
}
