// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FixtureVault.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "TestClips.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "core/video/MediaPlayer.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"
#include "gui/kit/WindowChrome.h"
#include "gui/vault/ViewerPage.h"
#include "gui/video/MpvVideoView.h"
#include "gui/video/VaultVideoPlayer.h"
#include "gui/video/VideoControlBar.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <memory>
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
        initStreamAddresses(); // as start-up does
        VaultVideoPlayer::setPlayerOverrides({{"ao", "null"}});
        openWindow();
        vault.emplace(defaultDataDir(), FixtureVault::password(VaultKind::v3), VaultKind::v3, 2);
        const QString top = vault->name();
        vault->addFile(top, QStringLiteral("C:\\Pictures\\a.jpg"), makeJpeg(320, 240, 3));
        addClip(*vault, top, QStringLiteral("C:\\Videos\\b.mp4"), testClip(ClipKind::mp4), 2);
        addClip(*vault, top, QStringLiteral("C:\\Videos\\c.mkv"), testClip(ClipKind::mkvSubtitled),
                1);
        NewItem damaged{QStringLiteral("C:\\Videos\\d.mp4"), patternBytes(90000, 4)};
        damaged.type = FileType::mov;
        damaged.thumbnail = QByteArray();
        vault->add(top, damaged);
        session = openFixtureVault(*vault, FixtureVault::password(VaultKind::v3));
        folder = std::make_unique<VaultFolderModel>(session);
        await(folder->reloadCurDir([](int, int) {}));
    }
    void TearDown() override {
        gallery.reset();
        folder.reset();
        if (session) session->close();
        ShellFixture::TearDown();
        VaultVideoPlayer::setPlayerOverrides({});
    }

    ViewerPage* open(int index) {
        gallery.emplace(openGallery(frame, folder.get(), index));
        auto* viewer = find<ViewerPage>("galleryItemWrapper");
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
    VaultVideoPlayer* page(ViewerPage* viewer, int i) {
        return qobject_cast<VaultVideoPlayer*>(viewer->pages().value(i));
    }
    static bool playingPast(VaultVideoPlayer* page, double seconds) {
        return page && page->player() && page->player()->loaded() && !page->player()->paused() &&
               page->player()->timePos() > seconds;
    }
    // Whether the page's player has been told to pause: libmpv takes the setting at
    // once, before it reports the pause back.
    static bool pauseAsked(VaultVideoPlayer* page) {
        char* value = mpv_get_property_string(page->player()->handle(), "pause");
        const bool yes = value && qstrcmp(value, "yes") == 0;
        mpv_free(value);
        return yes;
    }
    // Whether the viewer is sliding to another page.
    static bool sliding(ViewerPage* viewer) {
        for (const QAbstractAnimation* animation :
             viewer->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
            if (animation->state() == QAbstractAnimation::Running) return true;
        return false;
    }

    std::optional<VaultBuilder> vault;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    std::optional<QCoro::Task<void>> gallery;
};

TEST_F(VideoPageTest, PagingStartsPausesAndRestartsPlayback) {
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    key(Qt::Key_Right);
    TRY_VERIFY(page(viewer, 1) && page(viewer, 1)->isCurrent());
    QPointer<VaultVideoPlayer> first = page(viewer, 1);
    TRY_VERIFY(playingPast(first, 1.0));
    EXPECT_NEAR(first->player()->duration(), 4.0, 0.15);
    ASSERT_NE(first->view(), nullptr);
    ASSERT_TRUE(first->view()->hasRenderContext());
    EXPECT_GT(first->view()->framesDrawn(), 0);

    // Paging away pauses at once: from the moment the page stops being the current one
    // its player is told to pause. The page goes once it has left the screen.
    key(Qt::Key_Right);
    EXPECT_TRUE(sliding(viewer));
    bool playedAway = false;
    const auto watchedUntil = [&](auto done) {
        return waitUntil(
            [&] {
                if (first && !first->isCurrent() && !pauseAsked(first)) playedAway = true;
                return done();
            },
            kHangGuardMs);
    };
    ASSERT_TRUE(watchedUntil([&] { return !first || first->player()->paused(); }));
    ASSERT_TRUE(watchedUntil([&] { return !first; }));
    EXPECT_FALSE(playedAway);
    VaultVideoPlayer* second = page(viewer, 2);
    ASSERT_NE(second, nullptr);
    TRY_VERIFY(playingPast(second, 0.5)); // the version-1 file

    key(Qt::Key_Left);
    TRY_VERIFY(page(viewer, 1) && page(viewer, 1)->isCurrent() && !page(viewer, 2));
    VaultVideoPlayer* again = page(viewer, 1);
    TRY_VERIFY(again->player()->loaded() && !again->player()->paused());
    EXPECT_LT(again->player()->timePos(), 1.0);
    TRY_VERIFY(playingPast(again, 0.3));
}

TEST_F(VideoPageTest, TheSpeedButtonCyclesThroughTheRates) {
    ViewerPage* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY(video->player()->loaded());
    detail::SpeedButton* speed = video->controlBar()->speedButton();
    EXPECT_EQ(speed->text(), "1x");
    QStringList shown;
    for (int i = 0; i < 6; ++i) {
        speed->click();
        shown << speed->text();
    }
    EXPECT_EQ(shown, (QStringList{"1.25x", "1.5x", "2x", "0.5x", "0.75x", "1x"}));
    TRY_VERIFY(std::abs(video->player()->speed() - 1.0) < 1e-9);
    // A rate outside the cycle is followed by 1.
    EXPECT_EQ(detail::SpeedButton::next(3.0), 1.0);
    EXPECT_EQ(detail::SpeedButton::label(3.0), "3x");
}

TEST_F(VideoPageTest, KeysPlayPauseMuteAndSeekWhereTheyBelong) {
    ViewerPage* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY(playingPast(video, 0.2));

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
    EXPECT_FALSE(sliding(viewer));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->pagePosition(), 1);
    EXPECT_EQ(folder->galleryIndex, 1);
}

// A video kept on its last frame plays again from its start, by Space and by the button.
TEST_F(VideoPageTest, PlayAfterTheEndStartsAgainFromTheStart) {
    ViewerPage* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY(playingPast(video, 0.2));
    MediaPlayer* player = video->player();
    const auto playToTheEnd = [&] {
        player->seekTo(player->duration() - 0.5);
        TRY_VERIFY(player->ended() && player->paused());
    };
    const std::function<void()> plays[] = {
        [&] { key(Qt::Key_Space); },
        [&] { video->controlBar()->findChild<QPushButton*>("videoPlayPause")->click(); },
    };
    for (const auto& play : plays) {
        playToTheEnd();
        play();
        TRY_VERIFY(!player->paused() && !player->ended() && player->timePos() < player->duration() - 1.0);
        TRY_VERIFY(playingPast(video, 0.2));
    }
}

// The bar's full-screen button acts on the window's full-screen state and shows it, as
// the title bar's button does.
TEST_F(VideoPageTest, TheFullScreenButtonFollowsTheWindowsState) {
    ViewerPage* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    QPushButton* button = video->controlBar()->fullScreenButton();
    ASSERT_TRUE(fullScreenState().value());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Exit full screen (F)"));
    const QImage exitIcon = button->icon().pixmap(24).toImage();
    button->click();
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Full screen (F)"));
    EXPECT_NE(button->icon().pixmap(24).toImage(), exitIcon);
    button->click();
    EXPECT_TRUE(fullScreenState().value());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(button->icon().pixmap(24).toImage(), exitIcon);
    // The title bar's button takes the window out; the video's button shows it.
    TRY_VERIFY(find<QAbstractButton>("windowExitFullScreen") != nullptr);
    find<QAbstractButton>("windowExitFullScreen")->click();
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Full screen (F)"));
}

TEST_F(VideoPageTest, TheBarShowsWhileThePointerMovesAndHidesAfterThreeSeconds) {
    ViewerPage* viewer = open(1);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 1);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->barShown());
    QTest::mouseMove(video, QPoint(video->width() / 2, video->height() / 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(video->width() / 2 + 5, video->height() / 3),
                     video->mapToGlobal(QPointF(video->width() / 2 + 5, video->height() / 3)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QTimer* hide = video->barHideTimer();
    QApplication::sendEvent(video, &move);
    // A move arms the timer that hides the bar 3 s later.
    EXPECT_EQ(VaultVideoPlayer::kHideBarMs, 3000);
    EXPECT_TRUE(hide->isActive());
    EXPECT_TRUE(hide->isSingleShot());
    EXPECT_EQ(hide->interval(), VaultVideoPlayer::kHideBarMs);
    // With the timer held, nothing else hides the bar, however long the fade takes.
    hide->stop();
    TRY_VERIFY(video->barShown());
    // The next move starts the timer again.
    QApplication::sendEvent(video, &move);
    EXPECT_TRUE(hide->isActive());
    EXPECT_EQ(hide->interval(), VaultVideoPlayer::kHideBarMs);
    // Shown for as long as the timer runs, hidden once it has fired.
    bool hiddenEarly = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (hide->isActive() && !video->barShown()) hiddenEarly = true;
            return !hide->isActive();
        },
        kHangGuardMs));
    EXPECT_FALSE(hiddenEarly);
    EXPECT_FALSE(video->barShown());
    TRY_VERIFY(!video->controlBar()->isVisible());
}

TEST_F(VideoPageTest, ClosingTheViewerWhilePlayingReleasesThePlayerAtOnce) {
    ViewerPage* viewer = open(2);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 2);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY(playingPast(video, 0.3));
    QPointer<MediaPlayer> player = video->player();
    mpv_handle* handle = player->handle();
    key(Qt::Key_Escape);
    // The closed viewer's pages go on the loop's next turn, their player with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(player);
    EXPECT_FALSE(StreamBridge::isAttached(handle));
    TRY_COMPARE(StreamBridge::openStreams(), 0);
}

TEST_F(VideoPageTest, ADamagedVideoShowsTheFailureWithItsName) {
    ViewerPage* viewer = open(3);
    ASSERT_NE(viewer, nullptr);
    VaultVideoPlayer* video = page(viewer, 3);
    ASSERT_NE(video, nullptr);
    TRY_VERIFY(video->failed());
    auto* failure = find<QLabel>("videoFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text().contains(QStringLiteral("d.mp4")));
    EXPECT_EQ(find<QWidget>("videoLoading"), nullptr);
}

} // namespace
