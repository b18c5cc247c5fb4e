// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse events go through the window as the platform delivers them, so they reach the
// widget under the pointer and travel up from there.
#define QTEST_QPA_MOUSE_HANDLING

#include "Await.h"
#include "FileDamage.h"
#include "FixtureVault.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "core/app/S.h"
#include "core/app/Util.h"
#include "core/store/SafeName.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/PictureView.h"
#include "gui/kit/WindowChrome.h"
#include "gui/vault/VaultPictureViewer.h"
#include "gui/vault/ViewerPage.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>
#include <gtest/gtest.h>

#include <optional>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Drives the full-screen viewer over a vault folder with keys, clicks, drags, wheel events and
// gestures, and checks the page, title, zoom, turn and decoded picture. Each test enters the
// vault, opens the viewer at an index that counts files only, acts on it and waits, because paging
// is animated and decrypting takes time. The zoom belongs to the viewer and starts again on a new
// page, while a turn is kept on the folder's entry and survives paging. Opening starts a task that
// ends when the viewer closes, and that end is how a close is recognised. Waiting returns false
// when the time runs out, so its result has to be checked.
bool waitUntil(const std::function<bool()>& done, int ms = kHangGuardMs) {
    return QTest::qWaitFor(done, ms);
}

// The program's window over the fixture vault with its root listed, as the grid shows
// it: five files (sunset.jpg, notes.txt, clip.mp4, garden.jpg, report.pdf) after two folders.
class ViewerTest : public ShellFixture, public ::testing::WithParamInterface<VaultKind> {
public:
    // Builds the vault but does not enter it, so a test can still add files that the first listing
    // will find.
    void SetUp() override {
        ShellFixture::SetUp();
        openWindow();
        fixture.emplace(defaultDataDir(), GetParam());
    }
    void TearDown() override {
        // The order matters: the gallery task works with a plain pointer to the folder, and the
        // folder uses the session, so each goes before what it depends on.
        gallery.reset();
        folder.reset();
        if (session) session->close();
        ShellFixture::TearDown();
    }

    void enterVault() {
        session = openFixtureVault(fixture->vault, FixtureVault::password(GetParam()));
        folder = std::make_unique<VaultFolderModel>(session);
        // Runs the listing to its end before returning, so the indices given to open() are valid
        // at once. The progress callback has nothing to do here.
        await(folder->reloadCurDir([](int, int) {}));
    }

    // Opens the viewer as a tap in the grid does; the task ends when it closes.
    ViewerPage* open(int index) {
        // Replaces the finished task of an earlier call, so a test can open the viewer several
        // times in turn. The task runs at once up to its first wait, which is why the viewer can
        // be looked up on the next line; null means that none came up.
        gallery.emplace(openGallery(frame, folder.get(), index));
        auto* viewer = find<ViewerPage>("galleryItemWrapper");
        if (viewer) QCoreApplication::processEvents();
        return viewer;
    }
    bool closed() {
        // Both must hold: the task has come to its end, and the navigator shows the frame again
        // with nothing left on top of it.
        return waitUntil([this] { return gallery && gallery->isReady(); }) &&
               window->navigator()->top() == frame;
    }

    QString title() const {
        // Compares the label's fullText property and not its visible text. Without a label the
        // result is empty, which matches none of the expected titles.
        auto* label = find<QLabel>("viewerTitle");
        return label ? label->property("fullText").toString() : QString();
    }
    // Sends a key where the keyboard focus is, as a key press of the user does.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Fails when nothing has the focus. The assertion leaves only this helper, so the test
        // body goes on after it.
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k, modifiers);
    }
    VaultPictureViewer* page(ViewerPage* viewer, int i) {
        // Null when no page exists at that index, and also when the page there is a video's or
        // another file's.
        return qobject_cast<VaultPictureViewer*>(viewer->pages().value(i));
    }
    // Whether the viewer is sliding to another page.
    static bool sliding(ViewerPage* viewer) {
        // Only the viewer's direct children count, so an animation running inside a page is not
        // taken for a slide.
        for (const QAbstractAnimation* animation :
             viewer->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
            if (animation->state() == QAbstractAnimation::Running) return true;
        return false;
    }
    bool settledOn(ViewerPage* viewer, int i) {
        // During a slide more than one page can exist, so reaching the position is not enough:
        // page i must also be the only one left.
        return waitUntil(
            [&] { return viewer->pagePosition() == i && viewer->pages().keys() == QList<int>{i}; });
    }

    std::optional<FixtureVault> fixture;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    // Declared last because members are destroyed in reverse order, and the task needs the folder
    // above it.
    std::optional<QCoro::Task<void>> gallery;
};

TEST_P(ViewerTest, PagesThroughTheFilesOfTheFolderWithArrowsAndChevrons) {
    enterVault();
    // Index 2 is the third of five files, so the title reads 3 / 5; the two folders are not
    // counted.
    ViewerPage* viewer = open(2);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(fullScreenState().value());
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_EQ(title(), "clip.mp4   3 / 5");
    EXPECT_TRUE(find<QWidget>("videoPage")); // a video's page, not a picture's

    key(Qt::Key_Right);
    EXPECT_TRUE(waitUntil([&] { return title() == "garden.jpg   4 / 5"; }));
    EXPECT_TRUE(settledOn(viewer, 3));
    EXPECT_EQ(folder->galleryIndex, 3);

    click("viewerNext");
    // Checked straight after the click, before any events run, because the slide would be over
    // once settledOn() has returned.
    EXPECT_TRUE(sliding(viewer));
    EXPECT_TRUE(settledOn(viewer, 4));
    EXPECT_EQ(title(), "report.pdf   5 / 5");
    EXPECT_FALSE(find<QAbstractButton>("viewerNext")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("viewerPrevious")->isEnabled());

    // At the end, Arrow Right does nothing at all.
    key(Qt::Key_Right);
    EXPECT_FALSE(sliding(viewer));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->pagePosition(), 4);
    EXPECT_EQ(title(), "report.pdf   5 / 5");

    // Starts at page 4, so the four presses end on page 0. Each slide is waited for before the
    // next key.
    for (int i = 3; i >= 0; --i) {
        key(Qt::Key_Left);
        EXPECT_TRUE(settledOn(viewer, i));
    }
    EXPECT_EQ(title(), "sunset.jpg   1 / 5");
    EXPECT_FALSE(find<QAbstractButton>("viewerPrevious")->isEnabled());
    key(Qt::Key_Left);
    EXPECT_FALSE(sliding(viewer));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->pagePosition(), 0);

    key(Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_FALSE(window->isFullScreen());
}

// Keys typed on the computer keyboard reach the viewer through the window, also after
// the mouse was used on its buttons or its title.
TEST_P(ViewerTest, KeysOnTheWindowPageAndCloseAfterClicksOnTheFrame) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    keyInWindow(Qt::Key_Right);
    EXPECT_TRUE(settledOn(viewer, 1));
    // A click on a button could take the keyboard focus away; the key that follows must reach the
    // viewer all the same. The pages run 0, 1, 2, 3, 2, 1.
    clickInWindow("viewerNext");
    EXPECT_TRUE(settledOn(viewer, 2));
    keyInWindow(Qt::Key_Right);
    EXPECT_TRUE(settledOn(viewer, 3));
    // A click on the title neither pages nor closes, so Arrow Left goes from page 3 to page 2.
    clickInWindow("viewerTitle");
    keyInWindow(Qt::Key_Left);
    EXPECT_TRUE(settledOn(viewer, 2));
    clickInWindow("viewerPrevious");
    EXPECT_TRUE(settledOn(viewer, 1));
    keyInWindow(Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(window->isFullScreen());
}

TEST_P(ViewerTest, KeysZoomGoToTheEndsAndSwitchFullScreen) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    VaultPictureViewer* first = page(viewer, 0);
    // The zoom is tested on a decoded picture, so the test waits until the page has one.
    ASSERT_TRUE(waitUntil([&] { return !first->view()->image().isNull(); }));

    // + and - zoom about the middle, as far as the wheel does; Ctrl + 0 zooms back.
    keyInWindow(Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(viewer->zoom()->scale(), 1.25);
    // On many keyboards '=' is the plus key without Shift, so it zooms in as well: 1.25 * 1.25 =
    // 1.5625.
    keyInWindow(Qt::Key_Equal);
    EXPECT_DOUBLE_EQ(viewer->zoom()->scale(), 1.25 * 1.25);
    keyInWindow(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(viewer->zoom()->scale(), 1.25);
    EXPECT_EQ(viewer->zoom()->position(), QPointF());
    // Four more steps from 1.25 give 1.25 to the fifth power, about 3.05, just above the 3.0
    // checked next.
    for (int i = 0; i < 4; ++i) keyInWindow(Qt::Key_Plus);
    EXPECT_GT(viewer->zoom()->scale(), 3.0);
    keyInWindow(Qt::Key_0); // without Ctrl: nothing
    EXPECT_GT(viewer->zoom()->scale(), 3.0);
    keyInWindow(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(viewer->zoom()->scale(), 1.0);
    keyInWindow(Qt::Key_Minus); // never below the whole picture
    EXPECT_EQ(viewer->zoom()->scale(), 1.0);

    // End and Home go to the last and first file; Page Down and Page Up page.
    const struct {
        Qt::Key key;
        int page;
    } moves[] = {{Qt::Key_End, 4}, {Qt::Key_PageUp, 3}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 1}, {Qt::Key_PageUp, 0}};
    // Each move starts where the one before it ended: from 0 to 4, 3, 0, 1 and back to 0. Home
    // therefore jumps over two pages.
    for (const auto& m : moves) {
        keyInWindow(m.key);
        EXPECT_TRUE(settledOn(viewer, m.page)) << m.key;
        EXPECT_EQ(folder->galleryIndex, m.page) << m.key;
    }
    keyInWindow(Qt::Key_PageUp); // before the first: nothing
    EXPECT_FALSE(sliding(viewer));

    // F11 and F leave and enter full screen; the viewer stays open.
    for (const Qt::Key k : {Qt::Key_F11, Qt::Key_F}) {
        keyInWindow(k);
        EXPECT_FALSE(fullScreenState().value()) << k;
        EXPECT_FALSE(window->isFullScreen()) << k;
        keyInWindow(k);
        EXPECT_TRUE(fullScreenState().value()) << k;
        EXPECT_TRUE(window->isFullScreen()) << k;
    }
    EXPECT_EQ(window->navigator()->top(), viewer);
    keyInWindow(Qt::Key_Down);
    EXPECT_TRUE(closed());
    EXPECT_FALSE(window->isFullScreen());
}

// A file that is neither a picture nor a video gets a page that says what it is and how
// to open it elsewhere, without decrypting anything; it pages and closes like the others.
TEST_P(ViewerTest, AFileThatIsNoPictureShowsItsNameSizeAndTheWayToACopy) {
    enterVault();
    // These are notes.txt and report.pdf, one in the middle of the folder and one at its end.
    for (const int index : {1, 4}) {
        ViewerPage* viewer = open(index);
        ASSERT_NE(viewer, nullptr);
        const CurDirEntry item = folder->galleryItems().value(index);
        auto* page = viewer->pages().value(index);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), QStringLiteral("vaultFilePage"));
        const QString name = lastPathComponent(item->info->origPath());
        EXPECT_EQ(page->findChild<QLabel*>("fileName")->text(), name);
        EXPECT_EQ(page->findChild<QLabel*>("fileSize")->text(), formatFileSize(item->info->fileSize()));
        EXPECT_EQ(page->findChild<QLabel*>("fileHint")->text(), S::viewer_file_hint());
        EXPECT_FALSE(page->findChild<QLabel*>("fileKindIcon")->pixmap().isNull());
        // The size and name come from the record, so the file's contents must still be absent
        // while the page is shown.
        EXPECT_TRUE(item->info->imageData.isEmpty());
        keyInWindow(Qt::Key_R); // nothing to turn
        EXPECT_EQ(item->rotation, 0);
        // File 4 is the last one and has nothing to its right, so it pages left to 3, while file 1
        // pages right to 2.
        keyInWindow(index == 1 ? Qt::Key_Right : Qt::Key_Left);
        EXPECT_TRUE(settledOn(viewer, index == 1 ? 2 : 3));
        keyInWindow(Qt::Key_Escape);
        EXPECT_TRUE(closed());
    }
    EXPECT_EQ(find("vaultFilePage"), nullptr);
}

TEST_P(ViewerTest, EveryWayOutLeavesFullScreen) {
    enterVault();
    const struct {
        const char* name;
        std::function<void(ViewerPage*)> close;
    } ways[] = {
        {"Escape", [this](ViewerPage*) { key(Qt::Key_Escape); }},
        {"Arrow Up", [this](ViewerPage*) { key(Qt::Key_Up); }},
        {"Arrow Down", [this](ViewerPage*) { key(Qt::Key_Down); }},
        {"back button", [this](ViewerPage*) { click("viewerBack"); }},
        {"tap on the picture",
         [](ViewerPage* v) {
             // The point is the viewer's own centre but is handed to the window, which works
             // because the viewer fills it.
             QTest::mouseClick(v->window(), Qt::LeftButton, {}, v->rect().center());
         }},
        {"leaving the vault", [this](ViewerPage*) { window->navigator()->popToFirst(); }},
    };
    // Each way starts from a newly opened viewer in full screen, so a state left over from one way
    // would show up in the next.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ViewerPage* viewer = open(0);
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(fullScreenState().value());
        way.close(viewer);
        EXPECT_TRUE(closed());
        EXPECT_FALSE(fullScreenState().value());
        EXPECT_FALSE(window->isFullScreen());
        // Delivers the queued deletions; otherwise a closed viewer could still be among the
        // window's children and fail the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window->findChild<ViewerPage*>(), nullptr);
    }
}

TEST_P(ViewerTest, GesturesEndSnappedToQuarterTurnsInTheirDirection) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    const CurDirEntry item = folder->curGalleryItem();
    // The angle is rounded to the nearest quarter turn, then whole turns are dropped and the sign
    // kept. So 460 rounds to 450 and adds 90, -560 rounds to -540 and adds -180, and 316 rounds to
    // 360 and adds nothing. The pairs 44 and 46, 134 and 136, 224 and 226, 314 and 316 lie on both
    // sides of the rounding limits.
    const struct {
        double degrees;
        int added;
    } cases[] = {
        {100, 90}, {-200, -180}, {30, 0},    {-30, 0},     {44, 0},    {46, 90},
        {134, 90}, {136, 180},   {224, 180}, {226, 270},   {314, 270}, {316, 0},
        {460, 90}, {-560, -180}, {720, 0},   {-1170, -90}, {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Starting at 270 instead of 0 makes some sums pass 360, and setting it anew keeps the
        // cases independent of each other.
        item->rotation = 270;
        // The callback takes radians, while the table and the entry's rotation are in degrees.
        viewer->scaleEndCallback(qDegreesToRadians(c.degrees));
        // The entry keeps the plain sum, while the view reduces it to one turn: a gesture of 226
        // degrees leaves 270 + 270 = 540 here and 180 in the view. The gesture's own angle goes
        // back to zero, or the turn would be applied twice.
        EXPECT_EQ(item->rotation, 270 + c.added);
        EXPECT_EQ(viewer->zoom()->rotation(), 0.0);
        EXPECT_EQ(page(viewer, 0)->view()->quarterTurns(), ((270 + c.added) % 360 + 360) % 360);
    }
}

TEST_P(ViewerTest, ATurnStaysWithThePictureWhenPagingAwayAndBack) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    key(Qt::Key_R); // a quarter turn clockwise
    key(Qt::Key_R);
    key(Qt::Key_R, Qt::ShiftModifier); // and one back
    // Two quarter turns forward and one back: 90 + 90 - 90 = 90.
    EXPECT_EQ(folder->curGalleryItem()->rotation, 90);

    viewer->_goTo(3); // the other picture
    ASSERT_TRUE(settledOn(viewer, 3));
    // The turn belongs to the entry, so the other picture must not take it over from the viewer.
    EXPECT_EQ(page(viewer, 3)->view()->quarterTurns(), 0);
    viewer->_goTo(0);
    ASSERT_TRUE(settledOn(viewer, 0));
    // Page 0 was dropped while page 3 was shown, so the page seen now is a new one that took its
    // turn from the entry.
    EXPECT_EQ(page(viewer, 0)->view()->quarterTurns(), 90);
    EXPECT_EQ(folder->galleryItems()[0]->rotation, 90);

    // A video is never turned by the keys.
    viewer->_goTo(2);
    ASSERT_TRUE(settledOn(viewer, 2));
    key(Qt::Key_R);
    EXPECT_EQ(folder->curGalleryItem()->rotation, 0);
}

TEST_P(ViewerTest, ZoomIsBoundAndStartsAgainOnEveryPage) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    VaultPictureViewer* first = page(viewer, 0);
    ASSERT_TRUE(waitUntil([&] { return !first->view()->image().isNull(); }));
    PictureView* view = first->view();
    const QPoint centre = viewer->rect().center();
    // Sends one event per notch, 120 being the wheel's standard step, so the limits are applied
    // after each step as they are with a real wheel. Ctrl is held throughout.
    auto wheel = [&](int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(centre, viewer->mapToGlobal(centre), QPoint(),
                              QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewer, &event);
        }
    };

    // Far more notches than the zoom needs, so the scale must stop exactly at its maximum.
    wheel(60);
    EXPECT_DOUBLE_EQ(viewer->zoom()->scale(), view->maxScale());
    EXPECT_NEAR(view->maxScale(), 23 * view->coveredScale(), 1e-9);
    // At the maximum the drawn picture is 23 times as wide as the view or wider; the one pixel
    // allows for rounding.
    EXPECT_GT(view->shownRect().width(), 23 * view->width() - 1);

    // A drag moves the zoomed picture instead of paging.
    const QPointF before = viewer->zoom()->position();
    QTest::mousePress(viewer->window(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(viewer->window(), centre + QPoint(120, 40));
    QTest::mouseRelease(viewer->window(), Qt::LeftButton, {}, centre + QPoint(120, 40));
    // The picture follows the pointer one to one, and the page stays where it is.
    EXPECT_EQ(viewer->zoom()->position() - before, QPointF(120, 40));
    EXPECT_EQ(viewer->pagePosition(), 0);

    // More notches than were used to zoom in. The scale stops at 1, and the offset left by the
    // drag is cleared so that the picture is centred again.
    wheel(-80);
    EXPECT_DOUBLE_EQ(viewer->zoom()->scale(), 1.0);
    EXPECT_EQ(viewer->zoom()->position(), QPointF());
    EXPECT_EQ(view->shownRect().center(), QRectF(view->rect()).center());

    // Leaves the picture zoomed on purpose, so paging has something to reset. A key pages even
    // then, while a drag only moves the picture.
    wheel(3);
    EXPECT_GT(viewer->zoom()->scale(), 1.0);
    key(Qt::Key_Right);
    ASSERT_TRUE(settledOn(viewer, 1));
    EXPECT_EQ(viewer->zoom()->scale(), 1.0);
    EXPECT_EQ(viewer->zoom()->position(), QPointF());
}

TEST_P(ViewerTest, ASwipePagesAndTheEndsBounceBack) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    QWidget* w = viewer->window();
    const int y = viewer->height() / 2;
    auto drag = [&](int fromX, int toX) {
        // The first move follows the press at once: it is a drag from the start, never
        // a long press, however slowly the moves after it come.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(fromX, y));
        for (int step = 1; step <= 4; ++step) {
            // Multiplying before dividing makes the last step land exactly on toX: from 200 to 600
            // the moves go to 300, 400, 500 and 600.
            QTest::mouseMove(w, QPoint(fromX + (toX - fromX) * step / 4, y));
            QTest::qWait(20);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(toX, y));
    };
    const int width = viewer->width();

    // Pulled past the first page: it gives way, then comes back.
    drag(width / 4, width * 3 / 4);
    EXPECT_TRUE(settledOn(viewer, 0));
    EXPECT_EQ(find<QLabel>("viewerTitle")->property("fullText").toString(), "sunset.jpg   1 / 5");
    ASSERT_TRUE(find<ViewerPage>("galleryItemWrapper")); // a drag is no tap

    // A pull to the left over five eighths of the width, enough to go on to the next file.
    drag(width * 3 / 4, width / 8);
    EXPECT_TRUE(settledOn(viewer, 1));
    EXPECT_EQ(folder->galleryIndex, 1);
}

TEST_P(ViewerTest, APictureIsDecodedAtTheScreensWidthAndFreedWithItsPage) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Counted in device pixels, so a screen 800 wide at a ratio of 2 asks for 1600.
    const int screenPixels = qRound(screen->geometry().width() * screen->devicePixelRatio());
    // More than twice the screen's width, so the picture has to be scaled down while it is
    // decoded.
    const QByteArray wide = makeJpeg(screenPixels * 2 + 40, 900, 11);
    fixture->vault.addFile(fixture->vault.name(), QStringLiteral("C:\\Pictures\\wide.jpg"), wide);
    enterVault();
    // The added file comes after the fixture's five, so its index is 5 and its title counts 6 / 6.
    ViewerPage* viewer = open(5);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(title(), "wide.jpg   6 / 6");
    VaultPictureViewer* shown = page(viewer, 5);
    ASSERT_NE(shown, nullptr);
    const CurDirEntry item = folder->curGalleryItem();
    ASSERT_TRUE(waitUntil([&] { return !shown->view()->image().isNull(); }));
    EXPECT_FALSE(shown->decrypting());
    // The entry holds the whole decrypted file, while the view holds only the smaller decoded
    // image.
    EXPECT_EQ(item->info->imageData, wide);
    EXPECT_EQ(shown->view()->image().width(), screenPixels);
    // The height shrinks in proportion: with 800 screen pixels the file is 1640 wide, and 900 *
    // 800 / 1640 gives 439.
    EXPECT_EQ(shown->view()->image().height(),
              qRound(900.0 * screenPixels / (screenPixels * 2 + 40)));

    key(Qt::Key_Left);
    ASSERT_TRUE(settledOn(viewer, 4));
    // The entry is still held here, so its data is empty because the page went and not because the
    // entry did.
    EXPECT_TRUE(item->info->imageData.isEmpty());
    EXPECT_FALSE(viewer->pages().contains(5));
}

TEST_P(ViewerTest, ThePictureIsDrawnTurnedByItsQuarterTurns) {
    // Red on the left, blue on the right.
    QImage halves(400, 200, QImage::Format_RGB32);
    // The whole image is filled blue first, then the loop paints the left 200 columns red.
    halves.fill(Qt::blue);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(halves.save(&buffer, "JPG", 95));
    fixture->vault.addFile(fixture->vault.name(), QStringLiteral("C:\\Pictures\\halves.jpg"), jpeg);
    enterVault();
    ViewerPage* viewer = open(5);
    ASSERT_NE(viewer, nullptr);
    PictureView* view = page(viewer, 5)->view();
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }));
    // Takes a point as fractions of the view and tells the colour drawn there. JPEG changes
    // colours slightly, so wide limits are used instead of exact values, and '?' stands for
    // neither red nor blue.
    auto colourAt = [&](double fx, double fy) {
        const QImage shot = view->grab().toImage();
        const QColor c = shot.pixelColor(int(fx * shot.width()), int(fy * shot.height()));
        return c.red() > 200 && c.blue() < 60 ? 'r' : c.blue() > 200 && c.red() < 60 ? 'b' : '?';
    };
    // A whole picture fits the page: red left of the centre, blue right of it.
    EXPECT_EQ(colourAt(0.3, 0.5), 'r');
    EXPECT_EQ(colourAt(0.7, 0.5), 'b');

    // The turns add up from row to row: 90, 180, 90 and 0 degrees. After a quarter turn the
    // colours lie one above the other, so top and bottom are checked; a '?' as top means that left
    // and right are checked instead.
    const struct {
        Qt::KeyboardModifiers modifiers;
        char top, bottom, left, right;
    } turns[] = {
        {Qt::NoModifier, 'r', 'b', '?', '?'},    // clockwise: the left side goes up
        {Qt::NoModifier, '?', '?', 'b', 'r'},    // upside down
        {Qt::ShiftModifier, 'r', 'b', '?', '?'}, // and back a quarter
        {Qt::ShiftModifier, '?', '?', 'r', 'b'},
    };
    for (const auto& t : turns) {
        key(Qt::Key_R, t.modifiers);
        SCOPED_TRACE(folder->curGalleryItem()->rotation);
        if (t.top != '?') {
            EXPECT_EQ(colourAt(0.5, 0.35), t.top);
            EXPECT_EQ(colourAt(0.5, 0.65), t.bottom);
        } else {
            EXPECT_EQ(colourAt(0.3, 0.5), t.left);
            EXPECT_EQ(colourAt(0.7, 0.5), t.right);
        }
    }
}

TEST_P(ViewerTest, ALongPressOpensTheItemMenuInsteadOfClosing) {
    enterVault();
    ViewerPage* viewer = open(0);
    ASSERT_NE(viewer, nullptr);
    const QPoint centre = viewer->rect().center();
    const auto menuShown = [this] {
        auto* menu = find<QMenu>("popupMenu");
        return menu && menu->isVisible();
    };
    // Pressed and not released, so the wait below lasts until the press counts as a long one. The
    // menu must not be there at once.
    QTest::mousePress(viewer->window(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(waitUntil(menuShown)); // the press held
    // The release that ends a long press must not count as a tap, which would close the viewer.
    QTest::mouseRelease(viewer->window(), Qt::LeftButton, {}, centre);
    QCoreApplication::processEvents();
    EXPECT_EQ(find<ViewerPage>("galleryItemWrapper"), viewer);
    EXPECT_TRUE(fullScreenState().value());

    // It opened the item menu of the picture shown; Cut takes the picture away.
    auto* menu = find<QMenu>("popupMenu");
    ASSERT_NE(menu, nullptr);
    QStringList keys;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) keys << action->objectName();
    EXPECT_EQ(keys, (QStringList{"cut", "fileInfo", "share", "decrypt", "restore", "delete", "cancel"}));
    // Remembered before Cut is triggered, because the viewer closes then and the selection is
    // compared with this entry.
    const CurDirEntry shown = folder->curGalleryItem();
    menu->findChild<QAction*>(QStringLiteral("cut"))->trigger();
    EXPECT_TRUE(closed());
    // Cut only records a pending move with the shown picture as its single selected entry; the
    // file has not been moved yet.
    EXPECT_EQ(folder->pendingAction, CtxMenuAction::move);
    EXPECT_EQ(folder->selectedItems.values(), QList<CurDirEntry>{shown});
}

TEST_P(ViewerTest, ADamagedPictureStaysOnTheRing) {
    // One picture per kind of damage, all added before the vault is entered so that the listing
    // contains them.
    QStringList paths;
    for (qsizetype i = 0; i < qsizetype(std::size(kFileDamages)); ++i)
        paths << fixture->vault.itemPath(fixture->vault.addFile(
            fixture->vault.name(), QStringLiteral("C:\\Pictures\\broken%1.jpg").arg(i),
            makeJpeg(300, 200, 12)));
    enterVault();
    for (qsizetype i = 0; i < qsizetype(std::size(kFileDamages)); ++i) {
        SCOPED_TRACE(kFileDamages[i].name);
        // Damaged only after the listing, so the entry itself was read intact and the failure
        // comes when the viewer opens the file.
        kFileDamages[i].apply(paths[i]);
        const int index = 5 + int(i);
        ViewerPage* viewer = open(index);
        ASSERT_NE(viewer, nullptr);
        VaultPictureViewer* shown = page(viewer, index);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !shown->decrypting(); }));
        // Decrypting has ended, but a picture could still arrive late, so it gets 50 ms before its
        // absence is checked.
        QTest::qWait(50);
        EXPECT_TRUE(shown->view()->ringShown());
        EXPECT_TRUE(shown->view()->image().isNull());
        EXPECT_TRUE(shown->item()->info->imageData.isEmpty());
        // A failed picture must not block the way out, and the viewer has to be closed before the
        // next file is opened.
        key(Qt::Key_Escape);
        ASSERT_TRUE(closed());
    }
}

// Runs each viewer test once per vault kind; the returned text becomes the last part of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Flavours, ViewerTest, ::testing::Values(VaultKind::legacy, VaultKind::v3),
                         [](const auto& p) {
                             return p.param == VaultKind::legacy ? "legacyV1" : "version3V2";
                         });

} // namespace
