// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureVault.h"
#include "TempDir.h"
#include "TestClips.h"
#include "TryWait.h"
#include "core/crypto/AesEncrypt.h"
#include "core/crypto/NativeLibrary.h"
#include "core/video/MediaPlayer.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <gtest/gtest.h>

#include <kelbrin.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Real players without a screen or a sound card: null video and audio outputs, the
// program's settings otherwise.
std::unique_ptr<MediaPlayer> newPlayer() {
    auto player =
        std::make_unique<MediaPlayer>(MediaPlayer::Settings{{"vo", "null"}, {"ao", "null"}});
    // Registers the obvault protocol on this libmpv handle, which has to be done before the player
    // loads such an address.
    StreamBridge::attach(player->handle());
    return player;
}

// A position beyond the threshold shows that playback really advanced, which loaded() alone would
// not.
bool playingPast(const MediaPlayer& player, double seconds) {
    return player.loaded() && !player.paused() && player.timePos() > seconds;
}

// A vault on this PC, entered, holding the mp4 clip as a version-2 and a version-1 file.
class BridgePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initStreamAddresses(); }
    void SetUp() override {
        // The clips are added before the session opens. Each goes in under the version given last,
        // so v2 and v1 hold the same plaintext in two file formats.
        vault.emplace(dir.path(), FixtureVault::password(VaultKind::v3), VaultKind::v3, 2);
        v2 = addClip(*vault, vault->name(), QStringLiteral("C:\\Videos\\v2.mp4"), clip, 2);
        v1 = addClip(*vault, vault->name(), QStringLiteral("C:\\Videos\\v1.mp4"), clip, 1);
        session = openFixtureVault(*vault, FixtureVault::password(VaultKind::v3));
    }
    // A test may have closed the session itself, so this can be the second close.
    void TearDown() override { session->close(); }
    // An empty key stands for the session's own; a test passes another to provoke a failure. The
    // size handed over is that of the plain clip, not of the encrypted file.
    QString uriOf(const QString& fileID, AesKey key = {}) {
        return videoStreamAddress(session->files(), key ? key : session->key(),
                                  vault->itemPath(fileID), QFileInfo(clip.path).size());
    }

    const ClipInfo& clip = testClip(ClipKind::mp4);
    // Declared before the vault and the session and therefore destroyed after them, so the
    // directory outlives both.
    QTemporaryDir dir;
    std::optional<VaultBuilder> vault;
    std::shared_ptr<OpenVault> session;
    QString v2, v1;
};

// Asks for the same file each time, so a token derived from the file alone would repeat, collapse
// in the set and leave fewer than 100 entries.
TEST_F(BridgePlayerTest, TokensAreFreshLowerCaseHex) {
    const QRegularExpression form(QStringLiteral("^obvault://[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString uri = uriOf(v2);
        EXPECT_TRUE(form.match(uri).hasMatch()) << uri.toStdString();
        seen.insert(uri);
    }
    EXPECT_EQ(seen.size(), 100);
}

TEST_F(BridgePlayerTest, BothFileFormatsPlaySeekAndReportTheirDuration) {
    for (const QString& item : {v2, v1}) {
        SCOPED_TRACE(item == v2 ? "version 2" : "version 1");
        auto player = newPlayer();
        player->load(uriOf(item));
        player->play();
        TRY_VERIFY(playingPast(*player, 0.3));
        EXPECT_NEAR(player->duration(), clip.durationMs / 1000.0, 0.15);

        // The jump to the last second needs data far from what was read so far; the jump back then
        // needs earlier data again. The check allows 0.05 s for landing slightly before the
        // target.
        player->seekTo(player->duration() - 1);
        TRY_VERIFY(player->timePos() >= player->duration() - 1.05);
        player->seekTo(0.5);
        TRY_VERIFY(player->timePos() < 1.5);
        const double back = player->timePos();
        EXPECT_GE(back, 0.4);
        // Moving on from the new position shows that data still arrives after the backward seek,
        // not just that a new position is reported.
        TRY_VERIFY(player->timePos() > back + 0.3);
        // Destroying the player does not wait for libmpv to finish, so the count of open streams
        // is polled until it drops.
        player.reset();
        TRY_COMPARE(StreamBridge::openStreams(), 0);
    }
}

// A player reads a video on its own thread while the UI thread is busy elsewhere: the
// reads of a version-2 file on this PC are answered on the player's thread.
TEST_F(BridgePlayerTest, AVersion2FileOnThisPCIsReadWhileTheUIThreadIsBusy) {
    // The export is a getter: calling it gives the open callback, which the test then uses the way
    // libmpv would.
    auto open = reinterpret_cast<decltype(&kb_open_fn)>(resolveNativeExport("kb_open_fn"))();
    ASSERT_NE(open, nullptr);
    QByteArray address = uriOf(v2).toUtf8();
    mpv_stream_cb_info info{};
    // 1 means not answered yet. It cannot be mistaken for a result, as libmpv's convention is 0
    // for success and negative values for errors.
    std::atomic<int> opened{1};
    // Opening runs on a second thread so that this one stays free to process the events that
    // answer it.
    std::thread opener([&] { opened = open(nullptr, address.data(), &info); });
    TRY_VERIFY(opened != 1); // the open is answered on the UI thread
    opener.join();
    ASSERT_EQ(opened, 0);

    auto reading = std::async(std::launch::async, [&info] {
        QByteArray all;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const int64_t n = info.read_fn(info.cookie, buffer.data(), buffer.size());
            // By the stream callback convention 0 is the end and a negative value an error. The
            // error text differs from the clip, so the comparison below fails instead of accepting
            // a partial read.
            if (n <= 0) return n == 0 ? all : QByteArray("read failed");
            all.append(buffer.data(), n);
        }
    });
    // No event is processed while the whole file is read.
    const bool answered = reading.wait_for(std::chrono::milliseconds(kHangGuardMs)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "reads waited for the UI thread";
    // If the reads did need the UI thread, they can finish now: the test then reports a failure
    // instead of hanging in the future's destructor.
    while (reading.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_EQ(reading.get(), readFile(clip.path));
    info.close_fn(info.cookie);
    TRY_VERIFY(StreamBridge::openStreams() == 0);
}

TEST_F(BridgePlayerTest, TwoPlayersPlayAtOnce) {
    auto first = newPlayer();
    auto second = newPlayer();
    first->load(uriOf(v2));
    second->load(uriOf(v1));
    first->play();
    second->play();
    // Both conditions are polled together, so neither player may have stopped while the other
    // caught up.
    TRY_VERIFY(playingPast(*first, 1.0) && playingPast(*second, 1.0));
    EXPECT_EQ(StreamBridge::openStreams(), 2);
}

TEST_F(BridgePlayerTest, AttachingTheSameHandleTwiceRegistersOnce) {
    auto player = newPlayer();
    EXPECT_NO_THROW(StreamBridge::attach(player->handle()));
    EXPECT_TRUE(StreamBridge::isAttached(player->handle()));
    player->load(uriOf(v2));
    player->play();
    TRY_VERIFY(playingPast(*player, 0.2));

    // A player that has the protocol from elsewhere: libmpv refuses a second registration.
    MediaPlayer other(MediaPlayer::Settings{{"vo", "null"}, {"ao", "null"}});
    // Registered with libmpv directly, so StreamBridge has no record of it. The callback is never
    // called, because nothing is loaded on this handle.
    ASSERT_EQ(mpv_stream_cb_add_ro(other.handle(), "obvault", nullptr,
                                   [](void*, char*, mpv_stream_cb_info*) { return -13; }),
              0);
    try {
        StreamBridge::attach(other.handle());
        ADD_FAILURE() << "attached twice";
    } catch (const std::exception& e) {
        // The prefix ends with the minus sign: a libmpv error code must follow, but which one is
        // left open.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("mpv_stream_cb_add_ro failed: -")))
            << e.what();
    }
    // A failed attach must not leave the handle marked as attached.
    EXPECT_FALSE(StreamBridge::isAttached(other.handle()));
}

TEST_F(BridgePlayerTest, UnknownAndClearedTokensAreRefusedWhileOpenStreamsGoOn) {
    auto playing = newPlayer();
    const QString uri = uriOf(v1);
    playing->load(uri);
    playing->play();
    TRY_VERIFY(playingPast(*playing, 0.2));

    // Leaving the vault forgets its addresses.
    session->close();
    // One address worked until the session closed; the other has the right form but was not handed
    // out by this test.
    for (const QString& refused :
         {uri, QStringLiteral("obvault://00112233445566778899aabbccddeeff")}) {
        auto player = newPlayer();
        player->load(refused);
        TRY_VERIFY(player->failed());
        EXPECT_FALSE(player->loaded());
    }
    // Taken after the refusals, so the further 0.5 s is played with the address already forgotten.
    const double before = playing->timePos();
    TRY_VERIFY(playing->timePos() > before + 0.5);
    EXPECT_FALSE(playing->failed());
}

TEST_F(BridgePlayerTest, ADamagedVideoFailsToLoad) {
    struct Case {
        const char* name;
        // A function, so that the damage is done only when its case runs. The first case needs v2
        // intact and the second truncates it; building all addresses up front would cut the file
        // too early.
        std::function<QString()> uri;
    };
    const Case cases[] = {
        {"wrong key",
         [&] {
             return uriOf(v2, std::make_shared<const AesEncrypt>(QStringLiteral("not the key")));
         }},
        {"truncated record",
         [&] {
             QFile file(vault->itemPath(v2));
             // Leaves the 64 bytes in front of the first record and 4000 bytes of that record, too
             // little to decrypt it.
             file.resize(64 + 4000);
             return uriOf(v2);
         }},
        {"not a vault file",
         [&] {
             writeFile(vault->itemPath(v1), patternBytes(50000, 3));
             return uriOf(v1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = newPlayer();
        player->load(c.uri());
        player->play();
        TRY_VERIFY(player->failed());
        EXPECT_FALSE(player->loaded());
        player.reset();
        // A load that failed must give its stream back as well.
        TRY_COMPARE(StreamBridge::openStreams(), 0);
    }
}

TEST_F(BridgePlayerTest, EverySettingIsAccepted) {
    MediaPlayer player;
    // Uses the default settings, unlike the other tests; the names of those refused are joined
    // into the failure message.
    EXPECT_TRUE(player.refusedSettings().isEmpty())
        << player.refusedSettings().join(u' ').toStdString();
}

} // namespace
