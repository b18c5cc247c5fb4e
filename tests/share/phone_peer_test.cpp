// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhonePeer.h"
#include "SharePair.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/VaultNames.h"
#include "core/share/ShareRequest.h"
#include "core/share/ShareResponse.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Everything the phone sends for one request, in arrival order.
struct Answer {
    std::vector<ShareResponse> responses;

    QByteArray bytes() const {
        QByteArray all;
        for (const ShareResponse& r : responses)
            all += r.payload;
        return all;
    }
    nlohmann::json json() const { return nlohmann::json::parse(bytes().toStdString()); }
    ShareResponseType type() const { return responses.back().type; }
};

// The next message from the phone, decoded.
ShareResponse next(ShareChannel& channel) {
    return ShareResponse::decode(await(channel.receive()));
}

// Sends one request and reads until its answer is complete.
Answer ask(ShareChannel& channel, ShareRequestType type, std::uint32_t id, const QString& path = {},
           std::uint64_t offset = 0, std::uint32_t length = 0) {
    await(channel.send(ShareRequest::encode(type, id, path, offset, length)));
    Answer answer;
    for (;;) {
        answer.responses.push_back(next(channel));
        const ShareResponse& r = answer.responses.back();
        EXPECT_EQ(r.id, id);
        if (r.type != ShareResponseType::data || r.last) return answer;
    }
}

// A phone serving a vault of its own data folder, connected to a PC channel.
struct SharedVault {
    QTemporaryDir dir;
    std::optional<VaultBuilder> vault;
    std::shared_ptr<ShareChannel> channel;
    std::shared_ptr<PhoneLink> phone;
    std::optional<QCoro::Task<void>> serving;

    explicit SharedVault(VaultKind kind = VaultKind::v3) {
        vault.emplace(dir.path(), "2+2", kind);
        vault->addFile(vault->name(), "hello.txt", "hello, world");
        const QString trips = vault->addFolder(vault->name(), "Trips");
        vault->addFile(trips, "big.bin", patternBytes(200'000));
    }

    PhonePeerOptions options() const {
        PhonePeerOptions o;
        o.dataDir = dir.path();
        o.vaultName = vault->name();
        return o;
    }

    void start(PhonePeerOptions o) {
        const Linked linked = linkPhone();
        channel = linked.channel;
        phone = linked.phone;
        serving.emplace(PhonePeer::serve(phone, std::move(o)));
    }

    QString file(const QString& fileID) const { return vault->itemPath(fileID); }
    // The path of an entry relative to the vault folder, as requests carry it.
    QString relative(const QString& path) const {
        return QDir(vault->vaultPath()).relativeFilePath(path);
    }
};

} // namespace

TEST(PhonePeer, ServesTheSharedVaultReadOnly) {
    SharedVault shared;
    PhonePeerOptions o = shared.options();
    o.pieceSize = 4096;
    shared.start(o);
    ShareChannel& ch = *shared.channel;

    const ShareResponse allowed = next(ch);
    EXPECT_EQ(allowed.type, ShareResponseType::allowed);
    EXPECT_EQ(allowed.vaultSalt(), saltOfVaultName(shared.vault->name()));

    EXPECT_EQ(ask(ch, ShareRequestType::open, 1, shared.vault->name()).json(),
              R"({"found":true})"_json);
    EXPECT_EQ(ask(ch, ShareRequestType::open, 2, "3_notthisone").json(), R"({"found":false})"_json);

    const Answer db = ask(ch, ShareRequestType::getDb, 3);
    EXPECT_EQ(db.bytes(), readFile(shared.vault->dbPath()));
    EXPECT_GT(db.responses.size(), 1u) << "a database larger than one message comes in pieces";
    for (std::size_t i = 0; i + 1 < db.responses.size(); ++i)
        EXPECT_FALSE(db.responses[i].last);

    // The listing of the vault folder: every entry with its kind and size.
    const nlohmann::json root = ask(ch, ShareRequestType::list, 4).json();
    std::map<std::string, std::pair<bool, qint64>> listed;
    for (const auto& e : root)
        listed[e["n"]] = {e["d"], e["s"]};
    std::map<std::string, std::pair<bool, qint64>> onDisk;
    for (const QFileInfo& info :
         QDir(shared.vault->vaultPath())
             .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        onDisk[info.fileName().toStdString()] = {info.isDir(), info.isDir() ? 0 : info.size()};
    EXPECT_EQ(listed, onDisk);

    // A range of a file inside a sub-folder, across several pieces.
    QString bigPath;
    for (const QString& f : filesBelow(shared.vault->vaultPath()))
        if (QFileInfo(shared.vault->vaultPath() + "/" + f).size() > 150'000) bigPath = f;
    ASSERT_FALSE(bigPath.isEmpty());
    const QByteArray big = readFile(shared.vault->vaultPath() + "/" + bigPath);
    EXPECT_EQ(ask(ch, ShareRequestType::read, 5, bigPath, 1000, 150'000).bytes(),
              big.mid(1000, 150'000));
    EXPECT_EQ(ask(ch, ShareRequestType::read, 6, bigPath, 0, 64).bytes(), big.left(64));
    // Past the end: what there is, then nothing, still ending with `last`.
    const Answer tail = ask(ch, ShareRequestType::read, 7, bigPath, quint64(big.size() - 10), 100);
    EXPECT_EQ(tail.bytes(), big.right(10));
    const Answer beyond = ask(ch, ShareRequestType::read, 8, bigPath, quint64(big.size()) + 5, 100);
    EXPECT_EQ(beyond.bytes(), QByteArray());
    EXPECT_TRUE(beyond.responses.back().last);

    // Failures are `error` answers with a reason; the share goes on.
    const struct {
        ShareRequestType type;
        QString path;
        const char* reason;
    } failures[] = {
        {ShareRequestType::read, "missing.bin", "not found"},
        {ShareRequestType::read, "../" + shared.vault->name() + ".db", "bad path"},
        {ShareRequestType::list, "Trips/..", "bad path"},
        {ShareRequestType::list, "/etc", "bad path"},
        {ShareRequestType::read, "", "not found"},
    };
    std::uint32_t id = 100;
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        const Answer a = ask(ch, f.type, ++id, f.path, 0, 10);
        EXPECT_EQ(a.type(), ShareResponseType::error);
        EXPECT_EQ(a.bytes(), f.reason);
    }
    EXPECT_EQ(ask(ch, ShareRequestType::open, 200, shared.vault->name()).json()["found"], true);

    // Goodbye: the phone ends the connection.
    await(ch.send(ShareRequest::encode(ShareRequestType::bye, 201)));
    await(std::move(*shared.serving));
    EXPECT_EQ(await(settle(ch.receive())).error, "share channel closed");
}

TEST(PhonePeer, LegacyVaultIsAllowedWithoutSalt) {
    SharedVault shared(VaultKind::legacy);
    shared.start(shared.options());
    const ShareResponse allowed = next(*shared.channel);
    EXPECT_EQ(allowed.type, ShareResponseType::allowed);
    EXPECT_EQ(allowed.payload, QByteArray());
    EXPECT_FALSE(allowed.vaultSalt());
}

TEST(PhonePeer, InterleavedPiecesOfTwoReads) {
    SharedVault shared;
    PhonePeerOptions o = shared.options();
    o.interleave = true;
    o.pieceSize = 1000;
    shared.start(o);
    ShareChannel& ch = *shared.channel;
    ASSERT_EQ(next(ch).type, ShareResponseType::allowed);

    const QString dbName = shared.vault->name() + ".db";
    QString bigPath;
    for (const QString& f : filesBelow(shared.vault->vaultPath()))
        if (QFileInfo(shared.vault->vaultPath() + "/" + f).size() > 150'000) bigPath = f;
    await(ch.send(ShareRequest::encode(ShareRequestType::read, 1, bigPath, 0, 5000)));
    await(ch.send(ShareRequest::encode(ShareRequestType::read, 2, bigPath, 10'000, 3500)));
    std::map<std::uint32_t, QByteArray> received;
    std::vector<std::uint32_t> order;
    int open = 2;
    while (open > 0) {
        const ShareResponse r = next(ch);
        ASSERT_EQ(r.type, ShareResponseType::data);
        received[r.id] += r.payload;
        order.push_back(r.id);
        if (r.last) --open;
    }
    const QByteArray big = readFile(shared.vault->vaultPath() + "/" + bigPath);
    EXPECT_EQ(received[1], big.left(5000));
    EXPECT_EQ(received[2], big.mid(10'000, 3500));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 1, 2, 1, 2, 1, 2, 1}));
}

TEST(PhonePeer, SlowAnswersStillComeInOrder) {
    SharedVault shared;
    PhonePeerOptions o = shared.options();
    o.responseDelay = std::chrono::milliseconds(150);
    shared.start(o);
    ShareChannel& ch = *shared.channel;
    ASSERT_EQ(next(ch).type, ShareResponseType::allowed);
    await(ch.send(ShareRequest::encode(ShareRequestType::open, 1, "nope")));
    await(ch.send(ShareRequest::encode(ShareRequestType::open, 2, shared.vault->name())));
    const ShareResponse first = next(ch), second = next(ch);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(first.payload, R"({"found":false})");
    EXPECT_EQ(second.id, 2u);
    EXPECT_EQ(second.payload, R"({"found":true})");
}

// Each way the phone can misbehave after the handshake, and what the PC reads.
TEST(PhonePeer, MisbehaviourSwitches) {
    const struct {
        const char* name;
        std::function<void(PhonePeerOptions&)> bend;
        const char* error;      // decoding the first answer
        ShareResponseType type; // or the first answer's type
        const char* payload;
    } cases[] = {
        {"too short",
         [](PhonePeerOptions& o) { o.badResponse = BadResponse::tooShort; },
         "bad response",
         {},
         ""},
        {"high bit clear",
         [](PhonePeerOptions& o) { o.badResponse = BadResponse::highBitClear; },
         "bad response",
         {},
         ""},
        {"type above five",
         [](PhonePeerOptions& o) { o.badResponse = BadResponse::typeAboveFive; },
         "bad response type",
         {},
         ""},
        {"stops sharing", [](PhonePeerOptions& o) { o.stopAt = 1; }, nullptr,
         ShareResponseType::stopped, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedVault shared;
        PhonePeerOptions o = shared.options();
        c.bend(o);
        shared.start(o);
        ShareChannel& ch = *shared.channel;
        ASSERT_EQ(next(ch).type, ShareResponseType::allowed);
        await(ch.send(ShareRequest::encode(ShareRequestType::open, 1, shared.vault->name())));
        const QByteArray raw = await(ch.receive());
        if (c.error) {
            try {
                ShareResponse::decode(raw);
                ADD_FAILURE() << "decoded";
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(), c.error);
            }
        } else {
            const ShareResponse r = ShareResponse::decode(raw);
            EXPECT_EQ(r.type, c.type);
            EXPECT_EQ(r.payload, c.payload);
            // After `stopped` the phone is gone.
            EXPECT_EQ(await(settle(ch.receive())).error, "share channel closed");
        }
        shared.channel->close();
        await(std::move(*shared.serving));
    }
}

TEST(PhonePeer, RefusesTheShare) {
    SharedVault shared;
    PhonePeerOptions o = shared.options();
    o.refuse = "the user said no";
    shared.start(o);
    const ShareResponse r = next(*shared.channel);
    EXPECT_EQ(r.type, ShareResponseType::refused);
    EXPECT_EQ(r.payload, "the user said no");
    EXPECT_EQ(await(settle(shared.channel->receive())).error, "share channel closed");
}

TEST(PhonePeer, WaitsForTheUserBeforeAllowing) {
    SharedVault shared;
    PhonePeerOptions o = shared.options();
    o.allow = false;
    shared.start(o);
    // Nothing comes until the PC asks.
    await(shared.channel->send(ShareRequest::encode(ShareRequestType::open, 1, "x")));
    const ShareResponse r = next(*shared.channel);
    EXPECT_EQ(r.type, ShareResponseType::info);
    EXPECT_EQ(r.id, 1u);
}
