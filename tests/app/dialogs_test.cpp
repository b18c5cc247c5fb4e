// SPDX-License-Identifier: GPL-3.0-or-later
#include "TryWait.h"
#include "core/app/S.h"
#include "gui/kit/DesktopFolderPicker.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/kit/PopupMenu.h"
#include "gui/kit/SpeechBubble.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/OmbrelApp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTranslator>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace ombrel {
namespace {

// Checks the message box, popup menu, text prompt, toast, speech bubble and folder picker, along
// with button words and toolkit translations. Message boxes, menus and pickers are coroutines: the
// call opens the widget and returns a task, the test finds the widget by object name and operates
// it, and the task then yields the answer. DialogTest supplies a themed window in English for
// this. Closed dialogs may wait for deletion, so several tests flush deferred deletes before they
// go on.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        S::load(QStringLiteral("en"));
        applyOmbrelTheme(*qApp);
        window = std::make_unique<OmbrelWindow>();
        window->resize(440, 780);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), test::kHangGuardMs));
    }
    void TearDown() override {
        window.reset();
        // The language is shared by the whole program, so a test that switches it must not pass it
        // on to the next one.
        S::load(QStringLiteral("en"));
    }

    // Searches all widgets of the program, since dialogs and menus are windows of their own. Only
    // visible ones count, so a dialog that is closed but not yet deleted is not found. A widget
    // with the right name but another type is passed over.
    template <class T = QWidget> T* find(const QString& name) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == name && w->isVisible())
                if (auto* t = qobject_cast<T*>(w)) return t;
        return nullptr;
    }

    std::unique_ptr<OmbrelWindow> window;
};

TEST_F(DialogTest, MessageBoxAnswers) {
    struct Case {
        QStringList labels;
        QString press; // a button's word, or "escape"
        bool result;
    };
    // No labels at all give a single "ok" button. Only the words yes and ok answer true: "Retry"
    // answers false although it is the first button, and Escape counts as a no.
    const Case cases[] = {
        {{}, "ok", true},
        {{"Yes", "No"}, "yes", true},
        {{"Yes", "No"}, "no", false},
        {{"Yes", "No"}, "escape", false},
        {{"ok", "Cancel"}, "cancel", false},
        {{"Retry", "ok"}, "retry", false},
    };
    for (const auto& c : cases) {
        auto task = msgBox(window.get(), QStringLiteral("Line one\nline <two>"), QStringLiteral("Hint"), c.labels);
        auto* dialog = find<QDialog>(QStringLiteral("msgBox"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        // The accessible name has to carry the line break and the angle brackets unchanged, so the
        // text must not be taken for markup.
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName(),
                  QStringLiteral("Line one\nline <two>"));
        if (c.press == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Buttons are named after their word in lower case: the label "Yes" gives
            // msgBoxButton_yes.
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("msgBoxButton_") + c.press);
            ASSERT_NE(button, nullptr) << c.press.toStdString();
            button->click();
        }
        // waitFor() runs the event loop until the coroutine ends and returns its value. The task
        // can only be moved, not copied.
        EXPECT_EQ(QCoro::waitFor(std::move(task)), c.result) << c.labels.join(',').toStdString() << " " << c.press.toStdString();
        // Carries out pending deleteLater() calls now, so the next round starts without the
        // widgets of this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Whatever the message's length, the box and its button stay on the screen and every
// line can be read: a short message is shown whole, a long one scrolls.
TEST_F(DialogTest, MessageBoxStaysOnTheScreenAndLongTextScrolls) {
    // The available geometry leaves out panels and task bars, so a box that fits in it can be
    // reached in full.
    const QRect screen = window->screen()->availableGeometry();
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QStringLiteral("Line %1 of a long message.\n").arg(i);
    for (const QString& message : {QStringLiteral("Short."), longText}) {
        auto task = msgBox(window.get(), message, QStringLiteral("Hint"));
        auto* dialog = find<QDialog>(QStringLiteral("msgBox"));
        ASSERT_NE(dialog, nullptr);
        // Gives the layout a moment to settle before sizes are read.
        QTest::qWait(20);
        EXPECT_LE(dialog->height(), screen.height()) << message.size();
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("msgBoxMessage"));
        auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("msgBoxScroll"));
        if (message == longText) {
            ASSERT_NE(scroll, nullptr);
            // The whole text is laid out in the scrolled label, down to its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            // A maximum above 0 means that the text is taller than the visible part and can be
            // scrolled.
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        } else {
            // A short message gets no scroll area at all, not just an idle one.
            EXPECT_EQ(scroll, nullptr);
        }
        dialog->findChild<QPushButton*>(QStringLiteral("msgBoxButton_ok"))->click();
        EXPECT_TRUE(QCoro::waitFor(std::move(task)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DialogTest, AffirmativeButtonsAreFilledInTheCurrentLanguage) {
    S::load(QStringLiteral("zh-CN"));
    auto task = msgBox(window.get(), QStringLiteral("?"), QStringLiteral("Hint"), {QStringLiteral("Yes"), QStringLiteral("No")});
    auto* dialog = find<QDialog>(QStringLiteral("msgBox"));
    ASSERT_NE(dialog, nullptr);
    // The object names keep the English words while the texts are Chinese, so buttons can be found
    // in any language.
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("msgBoxButton_yes"));
    auto* no = dialog->findChild<QPushButton*>(QStringLiteral("msgBoxButton_no"));
    ASSERT_TRUE(yes && no);
    EXPECT_EQ(yes->text(), QString::fromUtf8("是"));
    EXPECT_EQ(no->text(), QString::fromUtf8("否"));
    EXPECT_EQ(yes->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_EQ(no->property("kind").toString(), QStringLiteral("outlined"));
    // The filled button is drawn in the accent colour, the outlined one is not.
    EXPECT_EQ(yes->grab().toImage().pixelColor(yes->width() / 2, 4), QColor(0x2D, 0xD4, 0xBF));
    // The colour is taken 4 px below the top edge and not in the centre, where the label's own
    // pixels could be hit.
    EXPECT_NE(no->grab().toImage().pixelColor(no->width() / 2, 4), QColor(0x2D, 0xD4, 0xBF));
    // Ends the box, so that the task has an answer to wait for.
    no->click();
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));
}

// Destroying the window takes the box with it before any button was pressed. The coroutine must
// still finish, or waitFor() would never return.
TEST_F(DialogTest, AMessageBoxWhoseWindowGoesAwayAnswersFalse) {
    auto task = msgBox(window.get(), QStringLiteral("?"), QStringLiteral("Hint"));
    ASSERT_NE(find<QDialog>(QStringLiteral("msgBox")), nullptr);
    window.reset();
    EXPECT_FALSE(QCoro::waitFor(std::move(task)));
}

TEST_F(DialogTest, TwoLineMenuLabelsBecomeOneLineAsEachLanguageWritesThem) {
    // The line break vanishes between two Chinese characters and becomes a space otherwise. The
    // mixed entry has Chinese on one side only, so it gets the space.
    const QList<MenuEntry> entries{{QStringLiteral("all"), QStringLiteral("Select\nAll")},
                                   {QStringLiteral("allZh"), QStringLiteral("选择\n全部")},
                                   {QStringLiteral("mixed"), QStringLiteral("选择\nAll")}};
    auto choosing = showPopupMenu(window.get(), entries, window->mapToGlobal(QPoint(20, 20)));
    QMenu* menu = nullptr;
    // The menu may open later than the call returns, so the search is repeated until it finds one;
    // the assignment inside the condition keeps the result.
    TRY_VERIFY((menu = find<QMenu>(QStringLiteral("popupMenu"))));
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Select All", "选择全部", "选择 All"}));
    // Closes the menu without a choice. The wait after it lets the coroutine end while the entries
    // and the window still exist.
    menu->close();
    TRY_VERIFY(choosing.isReady());
}

// Qt's own folder picker speaks Chinese with the program (the translations come from
// the system's Qt package, which the set-up installs).
TEST(ToolkitTexts, TheFolderPickersLabelsFollowTheProgramsLanguage) {
    // Looks the text up anew at each call, so it sees translators installed in between.
    const auto translated = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    // The English text has to be in force at the start, or a difference later on would prove
    // nothing.
    ASSERT_EQ(translated(), QStringLiteral("Look in:"));
    loadToolkitTexts(*qApp, QStringLiteral("zh"));
    const QString chinese = translated();
    // The application object is shared with the other tests, so the translators are taken out
    // before anything is judged. findChildren() returns a list of its own, which makes it fine to
    // delete in the loop.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    EXPECT_NE(chinese, QStringLiteral("Look in:"));
    // A changed text alone could be in some other language; at least one Han character is asked
    // for.
    EXPECT_TRUE(std::any_of(chinese.begin(), chinese.end(), [](QChar c) { return c.script() == QChar::Script_Han; }))
        << chinese.toStdString();
}

TEST(ButtonLabels, WordsAndTheirTexts) {
    S::load(QStringLiteral("en"));
    // Known words are recognised in any case: "yes" gives "Yes", and "OK" stays "OK". An unknown
    // word is put in lower case, letters outside ASCII included, so "ÄB" becomes "äb".
    const std::pair<const char*, const char*> cases[] = {
        {"yes", "Yes"}, {"OK", "OK"}, {"No", "No"}, {"cancel", "Cancel"}, {"Retry", "retry"}, {"ÄB", "äb"},
    };
    for (const auto& [word, label] : cases)
        EXPECT_EQ(getInternationalButtonLabel(QString::fromUtf8(word)), QString::fromUtf8(label)) << word;
}

TEST_F(DialogTest, TextPromptCallsBackAfterClosingOnOkOnly) {
    struct Case {
        const char* button;
        bool called;
    };
    for (const Case c : {Case{"textPromptOk", true}, Case{"textPromptCancel", false}}) {
        std::optional<QString> got;
        bool closedFirst = false;
        showDlgToGetStr(window.get(), QStringLiteral("Please type the new name"), QStringLiteral("old.jpg"),
                        [&](QString text) {
                            got = text;
                            // Has to be noted inside the callback: once click() has returned, the
                            // prompt is closed in either order and the difference can't be seen
                            // any more.
                            closedFirst = find<QDialog>(QStringLiteral("textPrompt")) == nullptr;
                        },
                        QStringLiteral("Rename 'old.jpg'"));
        auto* field = find<QLineEdit>(QStringLiteral("textPromptField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("old.jpg"));
        field->setText(QStringLiteral("new.jpg"));
        auto* button = find<QPushButton>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // The same width for both buttons, however long their labels are.
        EXPECT_EQ(button->width(), 110);
        button->click();
        // Read straight after the click without waiting, so the callback must have run within it.
        // Cancel must leave the value unset.
        EXPECT_EQ(got.has_value(), c.called) << c.button;
        if (c.called) {
            EXPECT_EQ(*got, QStringLiteral("new.jpg"));
            EXPECT_TRUE(closedFirst);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(find<QDialog>(QStringLiteral("textPrompt")), nullptr);
    }
}

TEST_F(DialogTest, ToastShowsOverTheWindowAndGoes) {
    QElapsedTimer shownFor;
    // Started before the toast is shown, so the measured time can only be longer than the toast's
    // life, and the lower limit below stays valid.
    shownFor.start();
    showToast(window.get(), QStringLiteral("Copied '3' to your clipboard."));
    auto* toast = find(QStringLiteral("toast"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->findChild<QLabel*>(QStringLiteral("toastText"))->text(), QStringLiteral("Copied '3' to your clipboard."));
    // Clicks go through the toast to the window beneath it.
    EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(toast->parentWidget(), window.get());
    EXPECT_EQ(toast->x(), 24);
    // 24 px are left free on each side. In a window of 440 x 780 the toast is 392 px wide and
    // starts 156 px from the top.
    EXPECT_EQ(toast->width(), window->width() - 48);
    EXPECT_EQ(toast->y(), qRound(window->height() * 0.2));
    // There for its 1.4 s, then gone. A busy machine may keep it longer, never shorter
    // (a coarse timer may fire up to 5 % early).
    EXPECT_EQ(kToastMillis, 1400);
    TRY_VERIFY(find(QStringLiteral("toast")) == nullptr);
    // 95 % of 1400 ms is 1330 ms.
    EXPECT_GE(shownFor.elapsed(), kToastMillis * 95 / 100);
}

TEST(SpeechBubblePath, TipFollowsThePointer) {
    for (const qreal width : {120.0, 190.0}) {
        // The path begins with the first base point of the tip, then the tip itself, so element 1
        // is the corner to check. Its x has to be the pointer's 20, whatever the width.
        const QPainterPath path = detail::speechBubblePath(QSizeF(width, 120), 20.0);
        EXPECT_EQ(path.elementAt(1).x, 20.0) << width;
        EXPECT_EQ(path.elementAt(1).y, 0.0) << width;
        // Nothing of the outline rises above the tip, and the body fills the rest.
        EXPECT_GE(path.boundingRect().top(), 0.0);
        EXPECT_NEAR(path.boundingRect().bottom(), 120.0, 0.01);
        EXPECT_NEAR(path.boundingRect().right(), width, 0.01);
    }
}

TEST(SpeechBubblePath, TipWithoutPointerLiesLeftOfTheBaseMiddle) {
    const QSizeF size(190, 130);
    const QPainterPath path = detail::speechBubblePath(size, std::nullopt);
    const QPointF base1(path.elementAt(0).x, path.elementAt(0).y);
    const QPointF tip(path.elementAt(1).x, path.elementAt(1).y);
    const QPointF base2(path.elementAt(2).x, path.elementAt(2).y);
    // Without a pointer the tip leans 6 px to the left of the middle between its two base points.
    EXPECT_NEAR(tip.x(), (base1.x() + base2.x()) / 2 - 6, 1e-9);
    EXPECT_EQ(tip.y(), 0.0);
    // Both base points lie on the upper left of the ellipse below the 26 px band.
    const qreal cx = 95, cy = 26 + 52, rx = 95, ry = 52;
    // A size of 190 x 130 leaves 130 - 26 = 104 px for the body, hence a half-height of 52 and a
    // centre at y = 78. A point lies on the ellipse when the two squared ratios add up to 1.
    for (const QPointF& p : {base1, base2}) {
        EXPECT_NEAR(std::pow((p.x() - cx) / rx, 2) + std::pow((p.y() - cy) / ry, 2), 1.0, 1e-9);
        EXPECT_LT(p.x(), cx);
        EXPECT_LT(p.y(), cy);
    }
    // The outline closes back at the first base point after going round the body.
    const auto last = path.elementAt(path.elementCount() - 1);
    EXPECT_NEAR(last.x, base1.x(), 0.01);
    EXPECT_NEAR(last.y, base1.y(), 0.01);
    // Both points are inside the body: (42 / 52)² is about 0.65 for the lower one, and (85 / 95)²
    // about 0.80 for the one near the right end. They would be outside if the outline left out
    // part of the ellipse.
    EXPECT_TRUE(path.contains(QPointF(95, 120)));
    EXPECT_TRUE(path.contains(QPointF(180, 78)));
}

TEST(SpeechBubbleWidget, KeepsItsWidthAndInsets) {
    SpeechBubble bubble(QStringLiteral("Tap here to add a vault"), 30.0);
    bubble.adjustSize();
    EXPECT_LE(bubble.width(), SpeechBubble::kMaxWidth);
    const QMargins margins = bubble.layout()->contentsMargins();
    // The top inset of 44 equals the 26 px band of the tip plus the same 18 px as at the bottom,
    // so the text sits evenly within the body.
    EXPECT_EQ(margins, QMargins(30, 44, 30, 18));
    int taps = 0;
    QObject::connect(&bubble, &SpeechBubble::tapped, [&] { ++taps; });
    bubble.show();
    // The centre lies inside the body, clear of the transparent corners around it.
    QTest::mouseClick(&bubble, Qt::LeftButton, {}, QPoint(bubble.width() / 2, bubble.height() / 2));
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace ombrel

namespace ombrel {
namespace {

TEST_F(DialogTest, DesktopFolderPickerAnswersWithTheChosenFolderOrNothing) {
    detail::keepToolkitSettingsOffDisk();
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/Vaults");
    QDir().mkpath(folder);
    DesktopFolderPicker picker;
    // The same picker is used twice, so a finished pick must not get in the way of the next.
    for (const bool choose : {true, false}) {
        auto task = picker.pickFolder(QStringLiteral("Choose a folder for vaults"), temp.path());
        auto* dialog = find<QFileDialog>(QStringLiteral("folderPicker"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose a folder for vaults"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        if (choose) {
            dialog->selectFile(folder);
            // QFileDialog makes accept() protected, so it is called by name through the
            // meta-object, as if the dialog's own button had been pressed.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // Choosing a folder yields its path and rejecting the dialog yields nullopt; in both cases
        // the task ends only after the dialog has.
        const std::optional<QString> answer = QCoro::waitFor(std::move(task));
        if (choose) {
            ASSERT_TRUE(answer.has_value());
            // Canonical paths are compared because the temporary folder may be reached through a
            // symbolic link, so that two spellings can mean the same folder.
            EXPECT_EQ(QFileInfo(*answer).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
        } else {
            EXPECT_FALSE(answer.has_value());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace ombrel
