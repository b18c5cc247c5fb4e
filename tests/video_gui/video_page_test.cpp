#include "Await.h"
#include "FixtureVault.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "TestClips.h"
#include "store/GlobalSharedData.h"
#include "vault/GalleryItemWrapper.h"
#include "video/Kelbrin.h"
#include "video/MediaPlayer.h"
#include "video/MemoryVideo.h"
#include "video/MpvVideoView.h"
#include "video/VaultVideoPlayer.h"
#include "video/VideoControlBar.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The program's window over a vault whose root holds a picture, a version-2 mp4, a
// version-1 mkv with subtitles and a damaged video, in this order.
class VideoPageTest : public ShellFixture {
public:
    void SetUp() override {
        ShellFixture::SetUp();
        initMemoryVideo(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        openWindow();
        vault.emplace(gsd.defaultDataDir, FixtureVault::password(VaultKind::v3), VaultKind::v3, 2);
        const QString top = vault->name();
        vault->addFile(top, QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(320, 240, 3));
        addClip(*vault, top, QStringLiteral("C:\\Videos\\b.mp4"), testClip(ClipKind::mp4), 2);
        addClip(*vault, top, QStringLiteral("C:\\Videos\\c.mkv"), testClip(ClipKind::mkvSubtitled),
                1);
        NewItem damaged{QStringLiteral("C:\\Videos\\d.mp4"), patternBytes(90000, 4)};
        damaged.type = FileType::mov;
        damaged.thumbnail = QByteArray();
        vault->add(top, damaged);
        enterFixtureVault(*vault, FixtureVault::password(VaultKind::v3));
        await(gsd.reloadCurDir([](int, int) {}));
    }
    void TearDown() override {
        gallery.reset();
        leaveFixtureVault();
        ShellFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    GalleryItemWrapper* open(int index) {
        gallery.emplace(openGallery(frame, index));
        auto* viewer = find<GalleryItemWrapper>("galleryItemWrapper");
        if (viewer) QCoreApplication::processEvents();
        return viewer;
    }
    void key(Qt::Key k) {
        // Without a window manager the window may not be active: the widget that has
        // the focus within it gets the key.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : window->focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k);
    }
    VaultVideoPlayer* page(GalleryItemWrapper* viewer, int i) {
        return qobject_cast<VaultVideoPlayer*>(viewer->pages().value(i));
    }
    static bool playingPast(VaultVideoPlayer* page, double seconds) {
        return page && page->player() && page->player()->loaded() && !page->player()->paused() &&
               page->player()->timePos() > seconds;
    }

    std::optional<VaultBuilder> vault;
    std::optional<QCoro::Task<void>> gallery;
};

TEST_F(VideoPageTest, PagingStartsPausesAndRestartsPlayback) {
    GalleryItemWrapper* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    key(Qt::Key_Right);
    TRY_VERIFY(page(viewer, 1) && page(viewer, 1)->isCurrent());
    QPointer<VaultVideoPlayer> first = page(viewer, 1);
    TRY_VERIFY_WITH_TIMEOUT(playingPast(first, 1.0), 15000);
    EXPECT_NEAR(first->player()->duration(), 4.0, 0.15);
    ASSERT_NE(first->view(), nullptr);
    ASSERT_TRUE(first->view()->hasRenderContext());
    EXPECT_GT(first->view()->framesDrawn(), 0);

    // Paging away pauses at once; the page goes once it has left the screen.
    key(Qt::Key_Right);
    TRY_VERIFY_WITH_TIMEOUT(!first || first->player()->paused(), 1000);
    TRY_VERIFY(!first);
    VaultVideoPlayer* second = page(viewer, 2);
    ASSERT_NE(second, nullptr);
    TRY_VERIFY_WITH_TIMEOUT(playingPast(second, 0.5), 15000); // the version-1 file

    key(Qt::Key_Left);
    TRY_VERIFY(page(viewer, 1) && page(viewer, 1)->isCurrent() && !page(viewer, 2));
    VaultVideoPlayer* again = page(viewer, 1);
    TRY_VERIFY_WITH_TIMEOUT(again->player()->loaded() && !again->player()->paused(), 15000);
    EXPECT_LT(again->player()->timePos(), 1.0);
    TRY_VERIFY_WITH_TIMEOUT(playingPast(again, 0.3), 15000);
}

TEST_F(VideoPageTest, TheSpeedButtonCyclesThroughTheRates) {
    GalleryItemWrapper* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY_WITH_TIMEOUT(video->player()->loaded(), 15000);
    _SpeedButton* speed = video->controlBar()->speedButton();
    EXPECT_EQ(speed->text(), "1x");
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        speed->click();
        shown << speed->text();
    }
    EXPECT_EQ(shown, (QStringList{"1.25x", "1.5x", "2x", "0.5x", "0.75x", "1x"}));
    TRY_VERIFY(std::abs(video->player()->speed() - 1.0) < 1e-9);
    // A rate outside the cycle is followed by 1.
    EXPECT_EQ(_SpeedButton::next(3.0), 1.0);
    EXPECT_EQ(_SpeedButton::label(3.0), "3x");
}

TEST_F(VideoPageTest, KeysPlayPauseMuteAndSeekWhereTheyBelong) {
    GalleryItemWrapper* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY_WITH_TIMEOUT(playingPast(video, 0.2), 15000);

    key(Qt::Key_Space);
    TRY_VERIFY(video->player()->paused());
    key(Qt::Key_M);
    TRY_VERIFY(video->player()->muted());
    key(Qt::Key_Space);
    TRY_VERIFY(!video->player()->paused());

    // With the seek bar focused, Right seeks and the viewer stays on its page.
    VideoSeekBar* seek = video->controlBar()->seekBar();
    video->controlBar()->show();
    seek->setFocus(Qt::MouseFocusReason);
    const double before = video->player()->timePos();
    key(Qt::Key_Left);
    TRY_VERIFY(video->player()->timePos() < before - 0.1 || before < 0.1);
    key(Qt::Key_Right);
    QTest::qWait(GalleryItemWrapper::kSlideMs + 50);
    EXPECT_EQ(viewer->pagePosition(), 1);
    EXPECT_EQ(gsd.galleryIndex, 1);
}

TEST_F(VideoPageTest, TheBarShowsWhileThePointerMovesAndHidesAfterThreeSeconds) {
    GalleryItemWrapper* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->barShown());
    QTest::mouseMove(video, QPoint(video->width() / 2, video->height() / 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(video->width() / 2 + 5, video->height() / 3),
                     video->mapToGlobal(QPointF(video->width() / 2 + 5, video->height() / 3)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(video, &move);
    TRY_VERIFY(video->barShown());
    QTest::qWait(VaultVideoPlayer::kHideBarMs - 500);
    EXPECT_TRUE(video->barShown());
    TRY_VERIFY_WITH_TIMEOUT(!video->controlBar()->isVisible(), 1500);
}

TEST_F(VideoPageTest, ClosingTheViewerWhilePlayingReleasesThePlayerAtOnce) {
    GalleryItemWrapper* viewer = open(2);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 2);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY_WITH_TIMEOUT(playingPast(video, 0.3), 15000);
    QPointer<MediaPlayer> player = video->player();
    mpv_handle* handle = player->handle();
    key(Qt::Key_Escape);
    TRY_VERIFY_WITH_TIMEOUT(!player, 500);
    EXPECT_FALSE(Kelbrin::isAttached(handle));
    TRY_COMPARE(Kelbrin::openStreams(), 0);
}

TEST_F(VideoPageTest, ADamagedVideoShowsTheFailureWithItsName) {
    GalleryItemWrapper* viewer = open(3);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 3);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY_WITH_TIMEOUT(video->failed(), 15000);
    auto* failure = find<QLabel>("videoFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text().contains(QStringLiteral("d.mp4")));
    EXPECT_EQ(find<QWidget>("videoLoading"), nullptr);
}

} // namespace
