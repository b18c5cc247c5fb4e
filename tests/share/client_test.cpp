// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareClientFixture.h"
#include "TempDir.h"
#include "TryWait.h"
#include "VaultBuilder.h"
#include "core/crypto/VaultNames.h"
#include "core/platform/PieceBuffer.h"
#include "core/share/NetworkVaultFiles.h"
#include "core/share/ShareChannel.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Tests the sharing client and the network file layer above it against a phone side run by the
// test itself. The first test lets a peer serve a real vault from disk; the others that need
// replies write them by hand, so ids, order, piece sizes and malformed content are under the
// test's control. The usual pattern is to start a task, take its request with nextRequest, answer
// it, and only then await the task, because awaiting first would wait for a reply that nobody has
// sent. Failures are turned into their message text, so a test can compare them like any other
// value.
template <class T> QString errorOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Keeps the boundaries between chunks instead of joining the bytes, so a test can tell a generator
// that yields nothing from one that yields a single empty chunk. The generator is taken by value
// and so lives in this coroutine until the loop is done.
QCoro::Task<QList<QByteArray>> collect(QCoro::AsyncGenerator<QByteArray> chunks) {
    QList<QByteArray> out;
    for (auto it = co_await chunks.begin(); it != chunks.end(); co_await ++it)
        out.append(*it);
    co_return out;
}

QByteArray listing(std::initializer_list<const char*> entries) {
    QByteArray json = "[";
    for (const char* e : entries) {
        // While only the opening bracket is there the size is 1, so the comma goes before the
        // second and later entries. No entries at all give "[]".
        if (json.size() > 1) json += ',';
        json += e;
    }
    return json + "]";
}

} // namespace

// A whole vault served by the phone peer, read through the network files.
TEST(NetworkVaultFiles, ReadsTheSharedVault) {
    QTemporaryDir dir;
    VaultBuilder vault(dir.path(), "2+2");
    const QString hello = vault.addFile(vault.name(), "hello.txt", "hello, world");
    const QString trips = vault.addFolder(vault.name(), "Trips");
    const QString big = vault.addFile(trips, "big.bin", patternBytes(300'000));
    // Closed before the peer starts serving, because the answer to getDb is compared byte for byte
    // with the database file on disk.
    vault.db().close();

    LinkedClient link;
    PhonePeerOptions o;
    o.dataDir = dir.path();
    o.vaultName = vault.name();
    // The 300,000-byte file cannot fit in one piece of 50,000, so reading it also covers joining
    // several pieces of one answer.
    o.pieceSize = 50'000;
    link.servePeer(o);
    VaultShareClient& client = *link.client;
    // The salt arrives together with the phone's permission, so it is read only after this wait.
    await(client.allowed());
    EXPECT_EQ(client.vaultSalt(), saltOfVaultName(vault.name()));
    EXPECT_TRUE(await(client.open(vault.name())));
    EXPECT_FALSE(await(client.open("3_notthisone")));
    EXPECT_EQ(await(client.getDb()), readFile(vault.dbPath()));

    const QString root = "net:/" + vault.name();
    NetworkVaultFiles files(link.client, root, "Test Phone");
    EXPECT_EQ(files.sourceName(), "Test Phone");
    EXPECT_FALSE(files.writable());
    // The item's path below the vault folder is put after the root, so the same stored file can be
    // named on both sides: as a net path for the client and as a local path for the expected
    // bytes.
    const QString helloPath =
        root + "/" + QDir(vault.vaultPath()).relativeFilePath(vault.itemPath(hello));
    const QString bigPath =
        root + "/" + QDir(vault.vaultPath()).relativeFilePath(vault.itemPath(big));
    // Nothing has been listed yet, and a cached size comes from a listing, so there is none to
    // give.
    EXPECT_FALSE(files.cachedSize(helloPath));

    // Reading a file that was never listed lists its folder first.
    EXPECT_EQ(await(files.readAll(bigPath)), readFile(vault.itemPath(big)));
    EXPECT_EQ(files.cachedSize(bigPath), QFileInfo(vault.itemPath(big)).size());

    const QList<VaultDirEntry> entries = await(files.list(root));
    QStringList paths;
    for (const VaultDirEntry& e : entries)
        paths.append(e.path + (e.isDir ? "/" : ""));
    // Both lists are sorted because the order of a listing is not part of what is checked. The
    // slash added to folders makes a file reported as a folder, or the reverse, show up as a
    // difference.
    paths.sort();
    QStringList expected;
    for (const QFileInfo& info :
         QDir(vault.vaultPath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        expected.append(root + "/" + info.fileName() + (info.isDir() ? "/" : ""));
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(files.cachedSize(helloPath), QFileInfo(vault.itemPath(hello)).size());
    EXPECT_TRUE(await(files.isDir(root)));
    EXPECT_TRUE(await(files.isDir(bigPath.left(bigPath.lastIndexOf('/')))));
    EXPECT_FALSE(await(files.isDir(helloPath)));

    const QByteArray helloBytes = readFile(vault.itemPath(hello));
    EXPECT_EQ(await(files.readAll(helloPath)), helloBytes);
    // The small file must come as exactly one chunk, with no empty chunk after it.
    EXPECT_EQ(await(collect(files.read(helloPath))), QList<QByteArray>{helloBytes});
    EXPECT_EQ(await(files.readRange(bigPath, 1000, 64)),
              readFile(vault.itemPath(big)).mid(1000, 64));

    // Two different failures: this path lies inside the vault but names nothing there, while the
    // next one lies outside the root and is refused for that reason.
    EXPECT_EQ(errorOf(files.readAll(root + "/" + "nothing.bin")), "not found on the phone");
    EXPECT_EQ(errorOf(files.readAll("net:/other/x")), "not in the shared vault");

    // Closing forgets the listings; the share goes on.
    await(files.close());
    EXPECT_FALSE(files.cachedSize(helloPath));
    EXPECT_FALSE(client.isEnded());
    // With the listings gone the size can no longer come from the cache, so a right answer here
    // shows that the layer asks the phone again over the same share.
    EXPECT_EQ(await(files.size(helloPath)), helloBytes.size());
}

TEST(NetworkVaultFiles, RelativePaths) {
    LinkedClient link;
    NetworkVaultFiles files(link.client, "net:/3_vault", "P");
    // The root must match as whole path components, not just as a prefix: "net:/3_vaultother/a"
    // starts with the root's text and is still refused. The root itself gives an empty relative
    // path, but the root with a trailing slash is refused.
    const struct {
        const char* path;
        const char* rel; // null: not in the shared vault
    } cases[] = {
        {"net:/3_vault", ""},
        {"net:/3_vault/a/b", "a/b"},
        {"net:/3_vault/x", "x"},
        {"net:/3_vaultother/a", nullptr},
        {"net:/3_other/a/b", nullptr},
        {"net:/3_vault/", nullptr},
        {"net:/", nullptr},
        {"phone:/3_vault/a", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.rel) {
            EXPECT_EQ(files._rel(c.path), c.rel);
        } else {
            try {
                files._rel(c.path);
                ADD_FAILURE() << "accepted";
            } catch (const FileSystemError& e) {
                EXPECT_STREQ(e.what(), "not in the shared vault");
                // The error must carry the path just as the caller gave it, even when it is empty.
                EXPECT_EQ(e.path(), c.path);
            }
        }
    }
}

// A whole file comes in 4 MiB requests, each only after the previous one was answered.
TEST(NetworkVaultFiles, FileOneByteOverFourMebibytesTakesTwoRequests) {
    LinkedClient link;
    NetworkVaultFiles files(link.client, "net:/v", "P");
    // QCoro tasks start running when they are called, so the request is already on its way before
    // anything awaits this task. It is awaited further down, once the answer has been sent.
    auto listed = files.list("net:/v");
    std::optional<PhoneRequest> r = link.nextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, int(ShareRequestType::list));
    EXPECT_EQ(r->path, "");
    link.answer(
        ShareResponseType::info, r->id, false,
        listing({R"({"n":"big","d":false,"s":4194305})", R"({"n":"empty","d":false,"s":0})"}));
    await(std::move(listed));
    // The size from this listing decides how the file is split: 4,194,305 is 4 MiB plus one byte,
    // so the requests below must ask for 4,194,304 bytes at offset 0 and then for 1 byte at offset
    // 4,194,304.
    EXPECT_EQ(files.cachedSize("net:/v/big"), 4'194'305);

    const QByteArray content = patternBytes(4'194'305);
    auto reading = files.readAll("net:/v/big");
    r = link.nextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, int(ShareRequestType::read));
    EXPECT_EQ(r->path, "big");
    EXPECT_EQ(r->offset, 0u);
    EXPECT_EQ(r->length, 4'194'304u);
    EXPECT_FALSE(link.nextRequest(200)) << "the second piece is asked for only after the first";
    // Sends the first request's bytes in pieces of 60,000. Sixty-nine full pieces reach 4,140,000;
    // the seventieth holds the remaining 54,304 and is the only one marked as last, since
    // 4,140,000 + 60,000 passes the end.
    for (qsizetype at = 0; at < 4'194'304; at += 60'000)
        link.answer(ShareResponseType::data, r->id, at + 60'000 >= 4'194'304,
                    content.mid(at, std::min<qsizetype>(60'000, 4'194'304 - at)));
    r = link.nextRequest();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->offset, 4'194'304u);
    EXPECT_EQ(r->length, 1u);
    link.answer(ShareResponseType::data, r->id, true, content.right(1));
    EXPECT_EQ(await(std::move(reading)), content);

    // An empty file asks for nothing.
    EXPECT_EQ(await(files.readAll("net:/v/empty")), QByteArray());
    // No bytes means no chunks, so the list is empty rather than holding one empty chunk.
    EXPECT_EQ(await(collect(files.read("net:/v/empty"))), QList<QByteArray>{});
    EXPECT_FALSE(link.nextRequest(100));
}

// A whole set aside at once takes its pieces without ever moving; a whole that no
// address space can hold is refused and leaves the buffer as it was, and room then
// still grows as asked.
TEST(PieceBuffer, WholeSetAsideNeverMovesAndTooMuchIsRefused) {
    const qint64 whole = qint64(24) << 20;
    const QByteArray piece = patternBytes(1'000'000);
    QByteArray bytes;
    ASSERT_TRUE(reserveWhole(bytes, whole));
    const char* start = bytes.constData();
    // 24 MiB is 25,165,824 bytes, so this makes 25 rounds of 1,000,000 and a last one of 165,824,
    // which the min below cuts to size. An unchanged data address after each append proves that
    // nothing was reallocated.
    for (qint64 at = 0; at < whole; at += piece.size()) {
        const QByteArrayView next = QByteArrayView(piece).first(std::min(piece.size(), whole - at));
        makeRoom(bytes, at + next.size());
        bytes.append(next);
        ASSERT_EQ(bytes.constData(), start) << "moved at " << at;
    }
    EXPECT_EQ(bytes.size(), whole);
    EXPECT_EQ(bytes.first(piece.size()), piece);

    QByteArray kept("kept");
    EXPECT_FALSE(reserveWhole(kept, qint64(1) << 50));
    EXPECT_EQ(kept, "kept");
    makeRoom(kept, qint64(8) << 20);
    EXPECT_GE(kept.capacity(), qint64(8) << 20);
    EXPECT_EQ(kept, "kept");
}

// Names that are not one path component never become entries.
TEST(NetworkVaultFiles, ListingNamesThatAreNoPlainNamesAreLeftOut) {
    LinkedClient link;
    NetworkVaultFiles files(link.client, "net:/v", "P");
    auto listed = files.list("net:/v");
    const std::optional<PhoneRequest> r = link.nextRequest();
    ASSERT_TRUE(r);
    link.answer(ShareResponseType::info, r->id, false,
                listing({R"({"n":"a/b","d":false,"s":1})", R"({"n":"..","d":true,"s":0})",
                         R"({"n":"","d":false,"s":1})", R"({"n":"ok","d":false,"s":3})",
                         R"({"n":"c\\d","d":false,"s":1})"}));
    const QList<VaultDirEntry> entries = await(std::move(listed));
    // Of the five names, "a/b", "..", the empty one and the one with a backslash are dropped; the
    // doubled backslash in the JSON is an escape for a single one. This is an ASSERT because the
    // first entry is read right after it.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, "net:/v/ok");
    EXPECT_FALSE(files.cachedSize("net:/v/a/b"));
}

TEST(VaultShareClient, RequestIdsStartAtOneAndCountTheGoodbye) {
    LinkedClient link;
    // The four calls are started without awaiting any of them, so all are outstanding together and
    // their requests must come out in the order of the calls.
    auto opening = link.client->open("3_x");
    auto listing1 = link.client->list("sub");
    auto reading = link.client->read("sub/f", 7, 9);
    auto db = link.client->getDb();
    const struct {
        ShareRequestType type;
        const char* path;
        std::uint64_t offset;
        std::uint32_t length;
    } expected[] = {{ShareRequestType::open, "3_x", 0, 0},
                    {ShareRequestType::list, "sub", 0, 0},
                    {ShareRequestType::read, "sub/f", 7, 9},
                    {ShareRequestType::getDb, "", 0, 0}};
    std::uint32_t id = 0;
    for (const auto& e : expected) {
        const std::optional<PhoneRequest> r = link.nextRequest();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->type, int(e.type));
        // Expects 1, 2, 3 and 4 in turn. The goodbye then takes 5 from the same count.
        EXPECT_EQ(r->id, ++id);
        EXPECT_EQ(r->path, e.path);
        EXPECT_EQ(r->offset, e.offset);
        EXPECT_EQ(r->length, e.length);
    }
    await(link.client->bye());
    const std::optional<PhoneRequest> bye = link.nextRequest();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->type, int(ShareRequestType::bye));
    EXPECT_EQ(bye->id, 5u);
    EXPECT_EQ(bye->path, "");
    // The reason comes bare from ended, while the requests that were cut off report it behind
    // "ShareRefused: ".
    EXPECT_EQ(await(link.client->ended()), "the connection ended");
    // The requests still waiting learn of the end.
    EXPECT_EQ(errorOf(std::move(opening)), "ShareRefused: the connection ended");
    EXPECT_EQ(errorOf(std::move(listing1)), "ShareRefused: the connection ended");
    EXPECT_EQ(errorOf(std::move(reading)), "ShareRefused: the connection ended");
    EXPECT_EQ(errorOf(std::move(db)), "ShareRefused: the connection ended");
}

// Responses are matched by id, whatever their order; pieces of two reads may alternate.
TEST(VaultShareClient, InterleavedPiecesAndAnEmptyLastPiece) {
    LinkedClient link;
    auto a = link.client->read("a", 0, 6);
    auto b = link.client->read("b", 0, 4);
    const std::optional<PhoneRequest> ra = link.nextRequest();
    const std::optional<PhoneRequest> rb = link.nextRequest();
    ASSERT_TRUE(ra && rb);
    // The second read is answered first, so a client that matched answers by arrival would mix up
    // the two. The first read has its 6 bytes after "A1A" and "A2A", and the empty piece marked
    // last must then add nothing and raise no error.
    link.answer(ShareResponseType::data, rb->id, false, "B1");
    link.answer(ShareResponseType::data, ra->id, false, "A1A");
    link.answer(ShareResponseType::data, 999, true, "stray"); // nobody waits for it
    link.answer(ShareResponseType::data, rb->id, true, "B2");
    link.answer(ShareResponseType::data, ra->id, false, "A2A");
    link.answer(ShareResponseType::data, ra->id, true, ""); // all bytes were there already
    EXPECT_EQ(await(std::move(b)), "B1B2");
    EXPECT_EQ(await(std::move(a)), "A1AA2A");
    EXPECT_FALSE(link.client->isEnded());
}

TEST(VaultShareClient, PhoneErrorsFailOneRequestAndTheShareGoesOn) {
    LinkedClient link;
    auto reading = link.client->read("gone", 0, 10);
    auto tooMuch = link.client->read("f", 0, 3);
    auto oddOpen = link.client->open("3_x");
    auto oddList = link.client->list("");
    auto infoForBytes = link.client->read("f", 0, 3);
    auto infoForDb = link.client->getDb();
    std::optional<PhoneRequest> r[6];
    // All six requests are taken before the first answer, so that each answer below can go to its
    // request by position in this array.
    for (auto& one : r) {
        one = link.nextRequest();
        ASSERT_TRUE(one);
    }
    // The byte f6 alone is not valid UTF-8. The expected text has U+00F6 in its place, so the
    // phone's message is read as Latin-1.
    link.answer(ShareResponseType::error, r[0]->id, false, "not f\xf6und");
    link.answer(ShareResponseType::data, r[1]->id, false, "four"); // more than asked for
    // The replies from here on are valid JSON that does not fit the request: "found" is a string
    // instead of a boolean, a file entry lacks its size "s", and the read and getDb get an info
    // answer where they need data. Each must fail its own request only.
    link.answer(ShareResponseType::info, r[2]->id, false, R"({"found":"yes"})");
    link.answer(ShareResponseType::info, r[3]->id, false, R"([{"n":"x","d":false}])");
    link.answer(ShareResponseType::info, r[4]->id, false, "[]");
    link.answer(ShareResponseType::info, r[5]->id, false, R"({"found":true})");
    EXPECT_EQ(errorOf(std::move(reading)), QString::fromUtf8("ShareRefused: not f\u00f6und"));
    EXPECT_EQ(errorOf(std::move(tooMuch)), "bad response");
    EXPECT_EQ(errorOf(std::move(oddOpen)), "bad response");
    EXPECT_EQ(errorOf(std::move(oddList)), "bad response");
    EXPECT_EQ(errorOf(std::move(infoForBytes)), "bad response");
    EXPECT_EQ(errorOf(std::move(infoForDb)), "bad response");
    link.answer(ShareResponseType::data, r[1]->id, true, "late"); // its request has failed

    auto again = link.client->open("3_x");
    const std::optional<PhoneRequest> r2 = link.nextRequest();
    ASSERT_TRUE(r2);
    // The six failed requests have used ids 1 to 6, and none of these is given out again.
    EXPECT_EQ(r2->id, 7u);
    link.answer(ShareResponseType::info, r2->id, false, R"({"found":true})");
    EXPECT_TRUE(await(std::move(again)));
    EXPECT_FALSE(link.client->isEnded());
}

TEST(VaultShareClient, SecondAllowedOnlyUpdatesASixteenByteSalt) {
    LinkedClient link;
    const QByteArray salt1(16, 'a'), salt2(16, 'b');
    link.answer(ShareResponseType::allowed, 0, false, salt1);
    await(link.client->allowed());
    EXPECT_EQ(link.client->vaultSalt(), salt1);
    // The lengths 10 and 17 lie on either side of the required 16, so both messages must leave the
    // first salt in place.
    link.answer(ShareResponseType::allowed, 0, false, QByteArray(10, 'x'));
    link.answer(ShareResponseType::allowed, 0, false, QByteArray(17, 'y'));
    // A request answered after them shows they were read.
    auto opening = link.client->open("n");
    link.answer(ShareResponseType::info, 1, false, R"({"found":false})");
    EXPECT_FALSE(await(std::move(opening)));
    EXPECT_EQ(link.client->vaultSalt(), salt1);
    link.answer(ShareResponseType::allowed, 0, false, salt2);
    auto opening2 = link.client->open("n");
    // The ids are written by hand because this test never takes requests off the link: this is the
    // client's second request, so its id is 2.
    link.answer(ShareResponseType::info, 2, false, R"({"found":false})");
    await(std::move(opening2));
    EXPECT_EQ(link.client->vaultSalt(), salt2);
    await(link.client->allowed()); // stays complete
}

TEST(VaultShareClient, AllowedWithoutSaltCarriesNone) {
    LinkedClient link;
    link.answer(ShareResponseType::allowed, 0, false, QByteArray(10, 's'));
    await(link.client->allowed());
    // A salt of the wrong length does not spoil the permission: the wait above still completes,
    // and only the salt stays unset.
    EXPECT_FALSE(link.client->vaultSalt());
}

// Every way a share ends: the waiting request, `allowed` and `ended` learn the
// reason; later requests fail at once and send nothing.
TEST(VaultShareClient, EndsAndWhatFollows) {
    enum class How { stopped, refused, badResponse, badType, notJson, phoneCloses, garbage };
    // Only a stop or a refusal has a reason of its own, and a refusal passes on the phone's text,
    // read as Latin-1. The other cases, from broken messages to a plain close, end with the same
    // general text.
    const struct {
        How how;
        const char* reason;
    } cases[] = {
        {How::stopped, "the phone stopped sharing"}, {How::refused, "not now \xe9"},
        {How::badResponse, "the connection ended"},  {How::badType, "the connection ended"},
        {How::notJson, "the connection ended"},      {How::phoneCloses, "the connection ended"},
        {How::garbage, "the connection ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.how));
        LinkedClient link;
        // Started before the share ends, so that both tasks are pending when the end comes and
        // have to be woken with its reason.
        auto waiting = link.client->list("");
        auto allowed = link.client->allowed();
        const std::optional<PhoneRequest> r = link.nextRequest();
        ASSERT_TRUE(r);
        switch (c.how) {
        case How::stopped:
            link.answer(ShareResponseType::stopped, 0);
            break;
        case How::refused:
            link.answer(ShareResponseType::refused, 0, false, QByteArray("not now \xe9"));
            break;
        case How::badResponse:
            // The length is given explicitly because the bytes include zeros, and a plain C string
            // would end at the first one.
            link.phone->send(QByteArray("\x80\0\0\0\x01", 5));
            break;
        case How::badType:
            link.phone->send(QByteArray("\x86\0\0\0\x01\x01", 6));
            break;
        case How::notJson:
            // JSON that does not parse ends the whole share, unlike JSON that parses but has the
            // wrong fields, which fails a single request.
            link.answer(ShareResponseType::info, r->id, false, "[{\"n\":");
            break;
        case How::phoneCloses:
            await(link.phone->flush());
            link.phone->close();
            break;
        case How::garbage:
            link.phone->sendFrame(QByteArray(40, 'g')); // does not decrypt
            break;
        }
        const QString reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(await(link.client->ended()), reason);
        EXPECT_TRUE(link.client->isEnded());
        EXPECT_EQ(errorOf(std::move(waiting)), "ShareRefused: " + reason);
        EXPECT_EQ(errorOf(std::move(allowed)), "ShareRefused: " + reason);
        EXPECT_TRUE(link.client->channel()->closed());

        // A request made after the end gets this fixed text and not the reason, so it can be told
        // apart from one that the end interrupted.
        EXPECT_EQ(errorOf(link.client->open("3_v")), "ShareRefused: the session has ended");
        EXPECT_EQ(errorOf(link.client->read("x", 0, 1)), "ShareRefused: the session has ended");
        EXPECT_FALSE(link.nextRequest(100)) << "nothing was sent after the end";
        await(link.client->bye()); // raises nothing on a closed channel
        // The goodbye sent after the end must not replace the reason recorded first.
        EXPECT_EQ(await(link.client->ended()), reason);
    }
}

TEST(VaultShareClient, ClientGoneClosesTheConnection) {
    LinkedClient link;
    // The fixture still holds link.channel, which is used again below, so the close that the phone
    // sees has to come from the client going away and not from the channel being destroyed.
    link.client.reset();
    EXPECT_TRUE(await(link.phone->waitClosed(kHangGuardMs)));
    link.client = std::make_shared<VaultShareClient>(link.channel); // for the clean-up
}
