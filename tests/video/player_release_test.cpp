// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDir.h"
#include "TestClips.h"
#include "TryWait.h"
#include "core/video/MediaPlayer.h"
#include "core/video/PlayerRelease.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"
#include "core/video/Wakeups.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A plain clip handed out 16 KiB per read. Reads from `holdFrom` on wait until
// answerHeld: a player reading ahead then waits for the UI thread, as it does while a
// record is read and decrypted.
class HeldSource final : public VaultStreamSource {
public:
    static constexpr qint64 kPiece = 16 * 1024;

    HeldSource(const QByteArray& bytes, qint64 holdFrom)
        : _bytes(makePlainPiece(bytes)), _holdFrom(holdFrom) {}

    QCoro::Task<qint64> size() override { co_return _bytes->size(); }
    QCoro::Task<VideoBytes> read(qint64 position, qint64 count) override {
        if (position >= _holdFrom && !_answering) {
            ++held;
            auto answering = _wakeups.next();
            co_await answering;
            --held;
        }
        const qint64 n = std::clamp<qint64>(std::min(count, kPiece), 0, _bytes->size() - position);
        if (n <= 0) co_return VideoBytes{};
        co_return VideoBytes{_bytes, QByteArrayView(_bytes->constData() + position, n)};
    }
    void close() override { ++closes; }

    void answerHeld() {
        _answering = true;
        _wakeups.wakeAll();
    }

    int held = 0;
    int closes = 0;

private:
    PlainPiece _bytes;
    qint64 _holdFrom;
    bool _answering = false;
    Wakeups _wakeups;
};

QCoro::Task<std::shared_ptr<VaultStreamSource>> serve(std::shared_ptr<HeldSource> source) {
    co_return source;
}

class PlayerReleaseTest : public ::testing::Test {
protected:
    void TearDown() override { initStreamAddresses(); }
};

TEST_F(PlayerReleaseTest, ReleasingDoesNotWaitForAReadOnlyTheUiThreadAnswers) {
    TRY_COMPARE(playersBeingReleased(), 0); // those of earlier tests
    const QByteArray clip = readFile(testClip(ClipKind::mkvSubtitled).path);
    ASSERT_GT(clip.size(), 8 * HeldSource::kPiece);
    // The headers and the first frames lie in the first half of the file.
    auto source = std::make_shared<HeldSource>(clip, clip.size() / 2);
    StreamBridge::init([source](QString) { return serve(source); });
    auto player =
        std::make_unique<MediaPlayer>(MediaPlayer::Settings{{"vo", "null"}, {"ao", "null"}});
    StreamBridge::attach(player->handle());
    player->load(QStringLiteral("obvault://held"));
    TRY_VERIFY(player->loaded() && source->held == 1);

    player.reset();
    // Had the release waited for libmpv, libmpv would have given up on the read and
    // closed the stream before it returned: the close would be among these requests.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(source->closes, 0);
    EXPECT_EQ(playersBeingReleased(), 1);

    // Answered now, the read lets libmpv finish as usual.
    source->answerHeld();
    TRY_COMPARE(playersBeingReleased(), 0);
    TRY_COMPARE(source->closes, 1);
    EXPECT_EQ(StreamBridge::openStreams(), 0);
}

} // namespace
