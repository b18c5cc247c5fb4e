// SPDX-License-Identifier: GPL-3.0-or-later
#include "TryWait.h"
#include "gui/kit/KeyboardListener.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/WindowBar.h"
#include "gui/kit/WindowChrome.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace ombrel {
namespace {

// Drives a real main window through its shapes (calculator, vault, maximised, full screen,
// minimised) and checks size, place, title and caption buttons after each change. The fixture
// builds the window, and free functions such as useVaultWindow and setViewerFullScreen then act on
// it without being handed it. They share the full-screen state, which the fixture clears before
// each test. The last test needs no such window: it checks that a key listener holds the focus and
// lets keys travel on to its parent.
QPoint centreOf(const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); }

// A window as start-up makes it, showing one page with a window bar.
class WindowTest : public ::testing::Test {
protected:
    // The page and its bar are in place before initDesktopWindow, and the wait comes after it
    // because sizes and focus mean little until the window is exposed. A failed wait is fatal, so
    // the test body is then not run.
    void SetUp() override {
        window = std::make_unique<OmbrelWindow>();
        auto* page = new QWidget;
        bar = windowBar(new AppBar(QStringLiteral("Calculator"), nullptr, Qt::black));
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar);
        layout->addStretch(1);
        window->navigator()->push(page);
        initDesktopWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::kHangGuardMs));
        // This state is not a member of the fixture, so an earlier test could have left it set.
        fullScreenState().set(false);
        QCoreApplication::processEvents(); // lays out the rebuilt caption buttons
    }
    void TearDown() override { window.reset(); }

    // Gives null when no such child exists, which the tests use to show that a caption button has
    // been replaced.
    template <class T = QWidget> T* child(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) {
        auto* button = child<QAbstractButton>(name);
        // A fatal check inside a helper leaves only the helper; the calling test goes on to its
        // next line.
        ASSERT_NE(button, nullptr) << name;
        button->click();
        // The button is not used after its click, since the click may rebuild the caption buttons;
        // events are run so that the new ones are ready to be found.
        QCoreApplication::processEvents();
    }

    std::unique_ptr<OmbrelWindow> window;
    // Not owned here: adding it to the page's layout gives it a Qt parent, which deletes it.
    WindowBar* bar = nullptr;
};

TEST_F(WindowTest, StartsAsTheCalculatorCentredOnTheScreen) {
    EXPECT_EQ(window->size(), QSize(440, 780));
    EXPECT_EQ(window->minimumSize(), QSize(380, 640));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calculator"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Halving whole numbers can move a centre by a pixel, so a distance of 1 is accepted.
    EXPECT_LE((centreOf(window->geometry()) - centreOf(area)).manhattanLength(), 1);
}

TEST_F(WindowTest, VaultShapeKeepsTheCentreAndIsRememberedWhenLeft) {
    const QPoint centre = centreOf(window->geometry());
    useVaultWindow(QStringLiteral("Vault"));
    EXPECT_EQ(window->size(), QSize(1180, 820));
    EXPECT_EQ(window->minimumSize(), QSize(520, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vault"));
    EXPECT_LE((centreOf(window->geometry()) - centre).manhattanLength(), 1);

    // A size other than the vault's first 1180 by 820, so that a remembered size can be told from
    // the starting one.
    window->resize(900, 700);
    useCalcWindow();
    EXPECT_EQ(window->size(), QSize(440, 780));
    EXPECT_EQ(window->minimumSize(), QSize(380, 640));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Calculator"));
    // Measured again because the next switch must keep the calculator's centre, whatever the first
    // vault's was.
    const QPoint calcCentre = centreOf(window->geometry());

    useVaultWindow(QStringLiteral("Vault"));
    EXPECT_EQ(window->size(), QSize(900, 700));
    EXPECT_LE((centreOf(window->geometry()) - calcCentre).manhattanLength(), 1);
}

TEST_F(WindowTest, LeavingAMaximisedVaultKeepsTheSizeRememberedBefore) {
    useVaultWindow(QStringLiteral("Vault"));
    // No resize comes before this, so the size to be remembered is still the 1180 by 820 the vault
    // opened with.
    window->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMaximized());
    useCalcWindow();
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(window->size(), QSize(440, 780));
    useVaultWindow(QStringLiteral("Vault"));
    EXPECT_EQ(window->size(), QSize(1180, 820));
}

// Full screen gives the window back at its size; a vault left while a viewer is in full
// screen (a share that ended) is remembered at its size before, never the screen's.
TEST_F(WindowTest, FullScreenGivesTheVaultSizeBack) {
    useVaultWindow(QStringLiteral("Vault"));
    window->resize(900, 700);
    const QRect before = window->geometry();
    setViewerFullScreen(true);
    ASSERT_TRUE(window->isFullScreen());
    setViewerFullScreen(false);
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->geometry(), before);

    setViewerFullScreen(true);
    ASSERT_TRUE(window->isFullScreen());
    // Called with full screen still on: the switch itself has to end it and clear the shared
    // state.
    useCalcWindow();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_EQ(window->size(), QSize(440, 780));
    // This late call finds full screen already over and must not put the vault's size on the
    // calculator.
    setViewerFullScreen(false); // the viewer goes after the vault
    EXPECT_EQ(window->size(), QSize(440, 780));
    useVaultWindow(QStringLiteral("Vault"));
    EXPECT_EQ(window->size(), QSize(900, 700));
}

TEST_F(WindowTest, CaptionButtonsFollowTheWindowState) {
    EXPECT_NE(child("windowMaximize"), nullptr);
    EXPECT_EQ(child<QWidget>("windowMaximize")->toolTip(), QStringLiteral("Maximize"));
    // The button's object name changes with the window state, so finding windowRestore afterwards
    // shows that the caption buttons followed.
    click("windowMaximize");
    EXPECT_TRUE(window->isMaximized());
    ASSERT_NE(child("windowRestore"), nullptr);
    EXPECT_EQ(child<QWidget>("windowRestore")->toolTip(), QStringLiteral("Restore"));
    click("windowRestore");
    EXPECT_FALSE(window->isMaximized());
    EXPECT_NE(child("windowMaximize"), nullptr);

    setViewerFullScreen(true);
    EXPECT_TRUE(window->isFullScreen());
    ASSERT_NE(child("windowExitFullScreen"), nullptr);
    EXPECT_EQ(child("windowMaximize"), nullptr);
    click("windowExitFullScreen");
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(fullScreenState().value());
}

TEST_F(WindowTest, MinimiseLeavesFullScreenFirst) {
    setViewerFullScreen(true);
    ASSERT_TRUE(fullScreenState().value());
    click("windowMinimize");
    EXPECT_FALSE(fullScreenState().value());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_TRUE(window->isMinimized());
}

TEST_F(WindowTest, FullScreenListenersAreToldEvenWithoutAChange) {
    int told = 0;
    QObject::connect(&fullScreenState(), &FullScreenState::changed, window.get(), [&] { ++told; });
    // The state is already false from SetUp, so neither call changes it, yet each must send the
    // signal: two calls, two counts.
    setViewerFullScreen(false);
    setViewerFullScreen(false);
    EXPECT_EQ(told, 2);
}

TEST_F(WindowTest, DoubleClickOnTheBarMaximisesAndRestores) {
    // The title label covers part of the bar, so a double click landing on it has to work like one
    // on the bar itself.
    QTest::mouseDClick(bar->appBar()->titleLabel(), Qt::LeftButton);
    EXPECT_TRUE(window->isMaximized());
    QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(window->isMaximized());
}

TEST_F(WindowTest, CloseButtonBecomesAnEventWhileClosingIsPrevented) {
    int requests = 0;
    window->preventClose([&] { ++requests; });
    click("windowClose");
    // The handler runs in place of closing, so the window must still be visible.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, CaptionButtonsLightUpUnderThePointer) {
    struct Case {
        const char* name;
        QColor background;
    };
    const QColor barColour = Qt::black;
    // The second colour is 8 percent of full brightness over a black bar: 255 * 0.08 is 20.4,
    // which rounds to 20 for each channel.
    const Case cases[] = {
        {"windowClose", QColor(0xE8, 0x11, 0x23)},
        {"windowMinimize", QColor(qRound(255 * 0.08), qRound(255 * 0.08), qRound(255 * 0.08))},
    };
    for (const auto& c : cases) {
        auto* button = child<detail::CaptionButton>(c.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->width(), 46);
        // The button as drawn over its bar.
        const auto pixel = [&] {
            // Grabbing from the window, in its coordinates, includes the bar behind a button that
            // paints little or nothing itself. The pixel is taken near the corner, away from the
            // middle of the button.
            const QRect area(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            return window->grab(area).toImage().pixelColor(2, 2);
        };
        EXPECT_EQ(pixel(), barColour) << c.name;
        // The event is sent straight to the button, so the result does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
        const QColor lit = pixel();
        // The three channel differences are added up; a total of 3 leaves room for blending to
        // round each by one.
        EXPECT_LE(std::abs(lit.red() - c.background.red()) + std::abs(lit.green() - c.background.green()) +
                      std::abs(lit.blue() - c.background.blue()),
                  3)
            << c.name << " " << lit.name().toStdString();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_EQ(pixel(), barColour) << c.name;
    }
}

TEST(KeyboardListenerTest, TakesTheFocusAndPassesKeysOn) {
    QWidget parent;
    struct Seen : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            // keyClick sends a press and a release, so counting presses alone gives one per key.
            if (e->type() == QEvent::KeyPress) ++keys;
            // False lets the event carry on to the widget.
            return false;
        }
    } parentSaw;
    QList<int> heard;
    auto* listener = new KeyboardListener(new QLabel(QStringLiteral("picture")), [&](QKeyEvent* e) {
        if (e->type() == QEvent::KeyPress) heard << e->key();
    });
    auto* layout = new QVBoxLayout(&parent);
    layout->addWidget(listener);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent, test::kHangGuardMs));
    // A widget has the focus only while its window is the active one.
    QApplication::setActiveWindow(&parent);
    EXPECT_TRUE(listener->hasFocus());
    parent.installEventFilter(&parentSaw);
    QTest::keyClick(listener, Qt::Key_Right);
    QTest::keyClick(listener, Qt::Key_Escape);
    EXPECT_EQ(heard, (QList<int>{Qt::Key_Right, Qt::Key_Escape}));
    // Left unhandled, each key still reaches the screen's other handlers.
    EXPECT_EQ(parentSaw.keys, 2);
    // The focus is dropped first, so that having it again can only come from rebuild.
    listener->clearFocus();
    listener->rebuild();
    EXPECT_TRUE(listener->hasFocus());
}

} // namespace
} // namespace ombrel
