// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseInitiator.h"
#include "core/share/FrameCutter.h"
#include "core/share/NoiseResponder.h"
#include "core/share/ShareInvite.h"
#include "core/share/ShareProtocol.h"
#include "core/share/ShortCode.h"

#include <gtest/gtest.h>

using namespace ombrel;

// The worked example of docs/share-protocol.md, made with an implementation written
// apart from this one: the PC must produce and accept exactly those bytes.
namespace {

QByteArray counting(int from) {
    QByteArray b(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        b[i] = char(from + i);
    return b;
}

QByteArray body(const char* frameHex) {
    return QByteArray::fromHex(frameHex).mid(2);
}

const char* kFrame1 = "004279a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a9f3ebc8c"
                      "73ba326f61ef6bd8911a"
                      "8785c0570e8fc3635b02bcc07b5bf40a9828c6bf";
const char* kFrame2 = "004a675dd574ed7789310b3d2e7681f3790b466c773b1521fecf36577958371ea52f56d75789"
                      "d9e724e852f8dd89d1e0"
                      "80103ef4c6fca58474d85b40f8d73e69164be1631e43d5358d0d33de";
const char* kAllowedFrame =
    "002641a72708d60a14f4a939ab4735a30099715ab08e2b12fa3f9909eeb21c3947dd0922dba0f44a";
const char* kAllowedPlain = "83000000000000112233445566778899aabbccddeeff";
const char* kOpenFrame = "004ac0f158ae11f776135d94e1a3977a240c6eb82347f5f22834304c673cd32492a32b053"
                         "3bc1b87feacaa42d7757d31"
                         "55ac17f062bc2197f91f3b93ca8eca4c89a4381cd55980d9d15aff9b";
const char* kOpenPlain = "0200000001000000000000000000000000335f6161617165617965617564616f63616a626"
                         "966717964696f623469626365717462337178346767";
const char* kInfoFrame =
    "002418f234825c5d589023eff323711902f3e2e5640f525f37ec7237251604ed8e137dfed301";

} // namespace

TEST(ShareProtocolDocument, WorkedExample) {
    const QByteArray psk = counting(32);
    NoiseResponder pc(share::kPrologue, NoiseKeyPair::fromPrivate(counting(0)), toSecureBytes(psk));
    pc._presetEphemeral(NoiseKeyPair::fromPrivate(counting(96)));
    EXPECT_EQ(pc.readMessage1(body(kFrame1)), R"({"name":"Pixel 7"})");
    const QByteArray m2 = pc.writeMessage2(R"({"name":"Office-PC","v":1})");
    EXPECT_EQ(frameOf(m2).toHex(), QByteArray(kFrame2));
    NoiseTransport& t = *pc.transport();
    EXPECT_EQ(t.handshakeHash().toHex(),
              "7070becb3582f66a0563b8e284ca1ffadbd338b8f080492459c5b1f0c5d3dc25");
    EXPECT_EQ(shortCode(t.handshakeHash()), "E1-RB");
    EXPECT_EQ(t.decrypt(body(kAllowedFrame)).toHex(), kAllowedPlain);
    EXPECT_EQ(frameOf(t.encrypt(QByteArray::fromHex(kOpenPlain))).toHex(), QByteArray(kOpenFrame));

    // The test phone speaks the same bytes.
    test::NoiseInitiator phone(share::kPrologue, NoiseKeyPair::fromPrivate(counting(0)).publicKey(),
                               toSecureBytes(psk));
    phone.presetEphemeral(NoiseKeyPair::fromPrivate(counting(64)));
    EXPECT_EQ(frameOf(phone.writeMessage1(R"({"name":"Pixel 7"})")).toHex(), QByteArray(kFrame1));
    EXPECT_EQ(phone.readMessage2(m2), R"({"name":"Office-PC","v":1})");
    NoiseTransport& pt = *phone.transport();
    EXPECT_EQ(frameOf(pt.encrypt(QByteArray::fromHex(kAllowedPlain))).toHex(),
              QByteArray(kAllowedFrame));
    EXPECT_EQ(pt.decrypt(body(kOpenFrame)).toHex(), kOpenPlain);
    EXPECT_EQ(pt.encrypt(QByteArray::fromHex("8000000001007b22666f756e64223a747275657d")).toHex(),
              body(kInfoFrame).toHex());
}

TEST(ShareProtocolDocument, InvitationExample) {
    ShareInvite invite;
    invite.name = "Office-PC";
    invite.addresses = {"192.168.1.20"};
    invite.port = 50123;
    invite.publicKey = NoiseKeyPair::fromPrivate(counting(0)).publicKey();
    invite.psk = toSecureBytes(counting(32));
    invite.expiresAt = QDateTime::fromMSecsSinceEpoch(1765000120000, Qt::UTC);
    EXPECT_EQ(invite.encode(),
              "OBSHARE1:"
              "eyJ2IjoxLCJuIjoiT2ZmaWNlLVBDIiwiYSI6WyIxOTIuMTY4LjEuMjAiXSwicCI6NTAxMjMsImsiOiJqMERG"
              "cmJhUEpXSks1YklVNm5aNmJzbE5ncDA5ZTE0YTBicHZQaUU0S0Y4PSIsInMiOiJJQ0VpSXlRbEppY29LU29y"
              "TEMwdUx6QXhNak0wTlRZM09EazZPenc5UGo4PSIsImUiOjE3NjUwMDAxMjAwMDB9");
}
