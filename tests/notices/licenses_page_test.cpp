// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellFixture.h"
#include "core/notices/LicenseParagraphs.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/NoticeFile.h"
#include "gui/notices/LicenseGroupPage.h"
#include "gui/notices/LicensesPage.h"

#include <QLabel>
#include <QScrollBar>
#include <QTextBrowser>

#include <functional>

namespace ombrel::test {
namespace {

// Drives the licences page through the shell window as a user would, by clicking widgets found by
// object name and reading their labels. openLicenses() goes from the menu to the loaded page and
// keeps it in page; the tests then compare page->groups(), the data behind the cards, with cards()
// and with the text of the group page. Most expectations are computed from those groups, so a
// package added to the notices needs no change here. The loaded language and the registered
// licence sources are static state that outlives a test, so whatever a test changes there has to
// be put back.
class LicensesPageTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        installLicensesPage();
    }
    void TearDown() override {
        ShellFixture::TearDown();
        // ChineseTexts loads other strings through a static call; without this, tests that run
        // after it would compare English literals with Chinese labels.
        S::load(QStringLiteral("en"));
    }

    // About -> "Open-source licenses", until the cards are there.
    void openLicenses() {
        openWindow();
        click("menuButton");
        auto* button = find<QAbstractButton>("licensesButton");
        // A fatal assertion leaves only this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with page still
        // null.
        ASSERT_NE(button, nullptr);
        // Compared with the loaded string and not a literal, because ChineseTexts comes through
        // here too.
        EXPECT_EQ(button->text(), S::calc_licenses());
        button->click();
        page = find<LicensesPage>("licensesPage");
        ASSERT_NE(page, nullptr);
        // The families arrive some time after the page itself, so the condition is tried again
        // until there is at least one.
        TRY_VERIFY(!page->groups().empty());
        // Lets pending layout events run: cards() sorts by y(), which means nothing before the
        // cards are placed.
        QCoreApplication::processEvents();
    }
    QString text(const char* name) const {
        auto* label = find<QLabel>(name);
        // A missing label gives a text that matches no expectation, so the test fails with a
        // readable value instead of dereferencing null.
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The family names of the cards, top to bottom, with their component counts.
    QStringList cards() const {
        QStringList shown;
        QList<QWidget*> found;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("licenseCard_")) && w->isVisible())
                found << w;
        // findChildren() follows the widget tree, not the screen. y() is relative to the parent,
        // so this order holds among cards that share one parent.
        std::sort(found.begin(), found.end(),
                  [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* card : found)
            shown << card->findChild<QLabel*>(QStringLiteral("licenseCardName"))->text() + u'|' +
                         card->findChild<QLabel*>(QStringLiteral("licenseCardCount"))->text();
        return shown;
    }

    // Null until openLicenses() has found the page.
    LicensesPage* page = nullptr;
};

qsizetype occurrences(const QString& haystack, const QString& needle) {
    // An empty needle counts as 0, as it would otherwise match between characters.
    return needle.isEmpty() ? 0 : haystack.count(needle);
}

TEST_F(LicensesPageTest, AboutOpensTheFamiliesAndTheMitPageShowsEachTextOnce) {
    ASSERT_NO_FATAL_FAILURE(openLicenses());
    EXPECT_EQ(find("licensesProgress"), nullptr);
    EXPECT_EQ(text("licensesName"), QStringLiteral("Calculator"));
    EXPECT_EQ(text("licensesVersion"), QStringLiteral("Version 1.5.0, build 2026/09/23"));
    EXPECT_EQ(text("licensesHint"), S::licenses_hint());
    QStringList expected;
    // Built in the order of groups(), so the comparison with cards() also proves that the cards
    // stand in that order.
    for (const LicenseGroup& g : page->groups())
        expected << g.name + QStringLiteral("|") + QString::number(g.packages.size()) +
                        QStringLiteral(" components");
    EXPECT_EQ(cards(), expected);
    ASSERT_TRUE(expected.first().startsWith(QStringLiteral("Apache License 2.0|")));

    const auto mit =
        std::find_if(page->groups().begin(), page->groups().end(),
                     [](const LicenseGroup& g) { return g.name == QStringLiteral("MIT"); });
    ASSERT_NE(mit, page->groups().end());
    // Found by package name, since the position of a text within the family may change with the
    // notices.
    const auto qcoro = std::find_if(mit->texts.begin(), mit->texts.end(), [](const LicenseText& t) {
        return t.packages.contains(QStringLiteral("qcoro"));
    });
    ASSERT_NE(qcoro, mit->texts.end());
    ASSERT_FALSE(qcoro->copyrights.isEmpty());

    click("licenseCard_MIT");
    auto* group = find<LicenseGroupPage>("licenseGroupPage");
    ASSERT_NE(group, nullptr);
    const QString shown = group->shownText();
    // The page opens with the family's packages on one line, before any licence text.
    EXPECT_TRUE(shown.startsWith(mit->packages.join(QStringLiteral(", ")) + u'\n'));
    const auto qcoroLine =
        std::find_if(qcoro->copyrights.begin(), qcoro->copyrights.end(), [](const QString& line) {
            return line.contains(QStringLiteral("Daniel Vrátil"));
        });
    ASSERT_NE(qcoroLine, qcoro->copyrights.end());
    EXPECT_EQ(occurrences(shown, *qcoroLine), 1) << qcoroLine->toStdString();
    // The MIT text QCoro uses is shown once, whichever other packages use it too, and no
    // two texts of the page are the same.
    const auto shownForm = [](const QString& text) {
        QStringList paragraphs;
        for (const LicenseParagraph& p : splitLicenseParagraphs(text))
            paragraphs << p.text;
        return paragraphs.join(u'\n');
    };
    const QString qcoroText = shownForm(qcoro->text);
    // Counts the texts that contain QCoro's, each adding 0 or 1. QCoro's own text is among them,
    // so the count is at least 1, and exactly 1 means that no other text repeats or encloses it.
    qsizetype textsHoldingIt = 0;
    for (const LicenseText& t : mit->texts)
        textsHoldingIt += shownForm(t.text).contains(qcoroText);
    EXPECT_EQ(occurrences(shown, qcoroText), textsHoldingIt);
    EXPECT_EQ(textsHoldingIt, 1);
    const QString grant = QStringLiteral("Permission is hereby granted, free of charge");
    qsizetype textsWithGrant = 0;
    // simplified() turns line breaks into single spaces, so the sentence is counted even where a
    // notice wraps it in the middle.
    for (const LicenseText& t : mit->texts)
        textsWithGrant += occurrences(t.text.simplified(), grant);
    EXPECT_EQ(occurrences(shown, grant), textsWithGrant);
    // Fewer grants than packages shows that packages with the same text share it: if each package
    // brought its own copy, the two numbers would be at least equal.
    EXPECT_LT(textsWithGrant, qsizetype(mit->packages.size()));

    // Each click goes back one page: from the family to the list, then from the list to the about
    // page.
    click("backButton");
    EXPECT_EQ(find("licenseGroupPage"), nullptr);
    ASSERT_NE(find("licensesPage"), nullptr);
    click("backButton");
    EXPECT_NE(find("aboutPage"), nullptr);
}

// A family's texts scroll with the keyboard; Escape still goes back.
TEST_F(LicensesPageTest, TheTextsScrollWithTheKeys) {
    ASSERT_NO_FATAL_FAILURE(openLicenses());
    click("licenseCard_MIT");
    auto* group = find<LicenseGroupPage>("licenseGroupPage");
    ASSERT_NE(group, nullptr);
    QScrollBar* bar = group->findChild<QTextBrowser*>(QStringLiteral("licenseGroupText"))->verticalScrollBar();
    // The maximum is the height of the text less one page, so a maximum above one page step means
    // more than two pages.
    ASSERT_GT(bar->maximum(), bar->pageStep()); // more than two screens of text
    // The keys act one after another on the same bar, so their order matters. From 0, with a
    // single step s and a page step p, the values run s, s+p, s+2p, 2p, p, maximum, 0. With Up or
    // PageUp first, the bar would stop at 0 and the exact differences would not hold.
    const struct {
        Qt::Key key;
        // Gets the value from just before the key press; End and Home ignore it because their
        // targets are absolute.
        std::function<bool(int before)> moved;
    } keys[] = {
        {Qt::Key_Down, [&](int before) { return bar->value() == before + bar->singleStep(); }},
        {Qt::Key_PageDown, [&](int before) { return bar->value() == before + bar->pageStep(); }},
        {Qt::Key_Space, [&](int before) { return bar->value() == before + bar->pageStep(); }},
        {Qt::Key_Up, [&](int before) { return bar->value() == before - bar->singleStep(); }},
        {Qt::Key_PageUp, [&](int before) { return bar->value() == before - bar->pageStep(); }},
        {Qt::Key_End, [&](int) { return bar->value() == bar->maximum(); }},
        {Qt::Key_Home, [&](int) { return bar->value() == 0; }},
    };
    for (const auto& k : keys) {
        const int before = bar->value();
        keyInWindow(k.key);
        EXPECT_TRUE(k.moved(before)) << k.key << ": " << before << " -> " << bar->value();
    }
    keyInWindow(Qt::Key_Escape);
    EXPECT_EQ(find("licenseGroupPage"), nullptr);
    EXPECT_NE(find("licensesPage"), nullptr);
}

// A notice file that cannot be read (here an include it names is missing) ends the
// loading with its error on the screen instead of a spinner for ever.
TEST_F(LicensesPageTest, ALoadingErrorIsShown) {
    // The entry names GPL-9 while the map of includes is empty, so the parser throws inside the
    // coroutine and the error reaches whoever awaits the source. The source has to be registered
    // before the page starts loading.
    LicenseRegistry::addSource(QStringLiteral("broken"), []() -> QCoro::Task<LicenseEntries> {
        co_return parseNoticeFile(QStringLiteral("#### x\n@GPL-9\n"), {});
    });
    // openLicenses() is no use here: it waits for families, and none come when loading fails.
    openWindow();
    click("menuButton");
    click("licensesButton");
    TRY_VERIFY(find("licensesError") != nullptr);
    // The registry is shared by the whole process; left in, this source would make the loading
    // fail in later tests too.
    LicenseRegistry::removeSource(QStringLiteral("broken"));
    EXPECT_EQ(find<QLabel>("licensesError")->text(), QStringLiteral("no @GPL-9"));
    EXPECT_EQ(find("licensesProgress"), nullptr);
    // One failing source holds back the families of the others as well; no partial list is shown.
    EXPECT_EQ(find("licenseCard_MIT"), nullptr);
}

// The program's own licence comes first, before the families, and opens the GPL.
TEST_F(LicensesPageTest, TheFirstCardIsTheProgramsOwnLicence) {
    ASSERT_NO_FATAL_FAILURE(openLicenses());
    // This object name lacks the "licenseCard_" prefix, so cards() leaves the card out and lists
    // families only.
    auto* own = find<QAbstractButton>("programLicenseCard");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("licenseCardName"))->text(), "Ombrel");
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("licenseCardCount"))->text(),
              "GNU General Public License, version 3 or later");
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().startsWith(QStringLiteral("licenseCard_"))) {
            EXPECT_LT(own->y(), w->y()) << w->objectName().toStdString();
        }
    }

    click("programLicenseCard");
    auto* group = find<LicenseGroupPage>("licenseGroupPage");
    ASSERT_NE(group, nullptr);
    const QStringList shown = group->shownText().split(u'\n');
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), "Ombrel");
    // contains() on a list compares whole lines, so a heading that was merged with its neighbour
    // would fail here.
    for (const char* paragraph :
         {"Copyright (c) 2026 Ombrel developers.", "GNU GENERAL PUBLIC LICENSE",
          "Version 3, 29 June 2007", "0. Definitions.", "15. Disclaimer of Warranty.",
          "END OF TERMS AND CONDITIONS"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(paragraph))) << paragraph;
    click("backButton");
    EXPECT_NE(find("licensesPage"), nullptr);
}

TEST_F(LicensesPageTest, ChineseTexts) {
    // The language is switched before the window opens, so that the widgets are built with Chinese
    // strings.
    S::load(QStringLiteral("zh_CN"));
    ASSERT_NO_FATAL_FAILURE(openLicenses());
    EXPECT_EQ(text("licensesName"), QStringLiteral("计算器"));
    EXPECT_EQ(text("licensesVersion"), QStringLiteral("版本 1.5.0, 发布日期 2026/09/23"));
    const QStringList shown = cards();
    ASSERT_FALSE(shown.isEmpty());
    // The licence name stays as it is; only the word for the components is translated.
    EXPECT_EQ(shown.first(), QStringLiteral("Apache License 2.0|") +
                                 QString::number(page->groups().front().packages.size()) +
                                 QStringLiteral(" 个组件"));
    bool titled = false;
    // Looks through every label of the page, as the title is recognised by its text alone.
    for (QLabel* label : page->findChildren<QLabel*>())
        titled = titled || label->text() == QStringLiteral("开源许可证");
    EXPECT_TRUE(titled);
    // The family without a licence name of its own is named in Chinese, on its card and
    // on its page.
    ASSERT_EQ(page->groups().back().name, QStringLiteral("Other"));
    EXPECT_EQ(shown.last(), QStringLiteral("其他|") +
                                QString::number(page->groups().back().packages.size()) +
                                QStringLiteral(" 个组件"));
    auto* own = find<QAbstractButton>("programLicenseCard");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->findChild<QLabel*>(QStringLiteral("licenseCardCount"))->text(),
              QStringLiteral("GNU 通用公共许可证第 3 版或更高版本"));
    // The object name uses the untranslated family name, although the card reads "其他".
    click("licenseCard_Other");
    auto* group = find<LicenseGroupPage>("licenseGroupPage");
    ASSERT_NE(group, nullptr);
    bool otherTitled = false;
    for (QLabel* label : group->findChildren<QLabel*>())
        otherTitled = otherTitled || label->text() == QStringLiteral("其他");
    EXPECT_TRUE(otherTitled);
}

} // namespace
} // namespace ombrel::test
