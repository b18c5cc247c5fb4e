// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/AppBarTitle.h"
#include "gui/kit/WindowBar.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Checks how the title of a page's bar fits the room it gets: whole at its largest size, then
// smaller, then off centre, and at last cut with an ellipsis. Bar builds a real AppBar, fitAt()
// resizes it and returns the title's Fit, and advance() measures the text in the title's own font.
// The widths to try are derived from those measurements, so the cases don't depend on the fonts
// installed.
const QString kTitle = QStringLiteral("Setup Vault Password");

int advance(const QWidget* w, int pixelSize) {
    QFont font = w->font();
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).horizontalAdvance(kTitle);
}

// A page's bar, as wide as a window of `width` leaves it beside the caption buttons.
struct Bar {
    explicit Bar(QWidget* trailing = nullptr) : bar(kTitle, backButton(), Qt::black) {
        if (trailing) bar.addTrailing(trailing);
        bar.show();
        title = static_cast<AppBarTitle*>(bar.titleLabel());
    }
    // What the bar needs besides the title is its width minus the title's contents. If a 440 px
    // bar leaves 300 px, that is 140, so an area of 200 needs a bar of 340.
    AppBarTitle::Fit fitAt(int titleArea) {
        // The bar's own width for a centred area of titleArea pixels.
        bar.resize(titleArea + (bar.width() - title->contentsRect().width()), AppBar::kHeight);
        QCoreApplication::processEvents();
        return title->fit();
    }
    AppBar bar;
    AppBarTitle* title;
};

TEST(AppBarTitleTest, ShrinksThenTakesTheFreeSideThenCutsItsEnd) {
    Bar b;
    const int large = advance(b.title, AppBarTitle::kLargest), small = advance(b.title, AppBarTitle::kSmallest);
    struct Case {
        const char* what;
        int centredArea;
        bool centred;
        bool whole;
    };
    // Each width is set against the measured text to reach one step: small - 20 is too narrow for
    // the centred area, yet still fits once the title may also use the free side.
    const Case cases[] = {
        {"room for the largest size", large + 10, true, true},
        {"room for the smallest size only", small + 2, true, true},
        {"too narrow to centre, the free side holds it", small - 20, false, true},
        {"too narrow for anything", small / 3, false, false},
    };
    for (const Case& c : cases) {
        const AppBarTitle::Fit fit = b.fitAt(c.centredArea);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fit.area == b.title->contentsRect(), c.centred);
        // Holds in every case: the text, measured at the size the fit chose, has to fit the area
        // the fit chose.
        EXPECT_LE(QFontMetrics([&] {
                      QFont f = b.title->font();
                      f.setPixelSize(fit.pixelSize);
                      return f;
                  }())
                      .horizontalAdvance(fit.text),
                  fit.area.width());
        if (c.whole) EXPECT_EQ(fit.text, kTitle);
        else {
            EXPECT_EQ(fit.pixelSize, AppBarTitle::kSmallest);
            EXPECT_TRUE(fit.text.endsWith(QChar(0x2026))) << fit.text.toStdString();
        }
    }
    EXPECT_EQ(b.fitAt(large + 10).pixelSize, AppBarTitle::kLargest);
}

TEST(AppBarTitleTest, NeverRunsUnderAButtonThatFollowsIt) {
    auto* sort = new QWidget;
    sort->setFixedSize(40, 40);
    Bar b(sort);
    // Half of the smallest width forces a cut, so the title uses all the room it may take and its
    // right edge is put to the test.
    b.fitAt(advance(b.title, AppBarTitle::kSmallest) / 2);
    const AppBarTitle::Fit fit = b.title->fit();
    // The area is in the title's coordinates and the button has its own, so both are mapped to the
    // bar before they are compared.
    EXPECT_LE(b.title->mapTo(&b.bar, fit.area.topRight()).x(), sort->mapTo(&b.bar, QPoint(0, 0)).x());
    EXPECT_TRUE(fit.text.endsWith(QChar(0x2026)));
}

} // namespace
} // namespace ombrel
