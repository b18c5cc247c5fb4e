// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellFixture.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/calc/MathFieldController.h"
#include "core/crypto/Workers.h"
#include "core/store/DataLocations.h"
#include "gui/calc/CalcKeyboard.h"
#include "gui/calc/CalcPage.h"
#include "gui/calc/MathFieldView.h"
#include "gui/calc/ResultLineView.h"
#include "gui/kit/SpeechBubble.h"

#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QScrollArea>
#include <QThreadPool>

namespace ombrel::test {
namespace {

// Plays user actions on the calculator window and checks what follows on screen, on the clipboard
// and on disk. Widgets are found by object name, input arrives as clicks or key events, and the
// outcome is read from the page's controller, the result line and the frame. The entered text
// doubles as a password: submitting it looks for a vault, so tests prepare vaults before
// openWindow() and wait where the lookup derives keys on workers. A derived fixture does the same
// for the page that sets up a new password.
class CalcPageTest : public ShellFixture {
protected:
    // Looked up anew on each call, because window.reset() destroys the widgets and a stored
    // pointer would dangle after the next openWindow().
    CalcPage* calc() const { return find<CalcPage>("calcPage"); }
    QString fieldText() const { return calc()->controller()->value(); }
    QString resultText() const { return find<ResultLineView>("resultLine")->text(); }

    // A name such as "div" becomes the object name "key_div". The list has to contain "layout"
    // itself where keys of the other page are wanted.
    void pressKeys(const QStringList& keys) {
        for (const QString& key : keys) click(QStringLiteral("key_") + key);
    }
    // Sends the events straight to the field, whatever widget has the focus. Tests about the focus
    // use typeInWindow() instead.
    void typeText(const QString& text) {
        auto* field = find<MathFieldView>("mathField");
        // In a helper, ASSERT returns from the helper only; the calling test carries on.
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, text);
    }
    void submit() { QTest::keyClick(find<MathFieldView>("mathField"), Qt::Key_Return); }

    // The frame shows either the calculator or a vault, and without a frame neither is shown,
    // which counts as no vault.
    bool vaultShown() const { return frame && !frame->showCalc(); }
    // Waits until every derivation started so far has ended.
    static void waitForDerivations() {
        // The limit is a minute because key derivation is slow by design; the wait ends as soon as
        // the pool is idle.
        TRY_VERIFY_WITH_TIMEOUT(derivationPool()->activeThreadCount() == 0, 60000);
        // Lets results that the workers queued for the main thread arrive before the test looks at
        // the page.
        QCoreApplication::processEvents();
    }

    // Every file and folder below the temporary directory, for "nothing changed".
    QStringList everything() const {
        QStringList all;
        for (QDirIterator it(temp.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            it.next();
            // An entry is path plus size, so a new, missing, renamed or resized file makes two
            // lists differ.
            all << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
        }
        // QDirIterator promises no order, and the lists are compared element by element.
        all.sort();
        return all;
    }
};

TEST_F(CalcPageTest, KeysPutTheTeXTextInTheFieldAndItsResultOnTheLine) {
    openWindow();
    // A row fills either keys or typed; the empty one is skipped in the loop.
    struct Case {
        QStringList keys; // on-screen keys, by name
        QString typed;    // or characters typed on the computer keyboard
        QString tex;
        QString result;
    };
    const Case cases[] = {
        {{"1", "div", "3"}, {}, "\\frac{1}{3}", "0.33333333333333"},
        {{}, "1/3", "\\frac{1}{3}", "0.33333333333333"},
        {{"2", "pow", "1", "0"}, {}, "2^{10}", "1024"},
        {{}, "2^10", "2^{10}", "1024"},
        {{"1", "0", "0", "celsius"}, {}, "100°C", "212°F"},
        {{"sqrt", "prev"}, {}, "\\sqrt{\\Box}", "Invalid input"},
        {{"1", "div", "0"}, {}, "\\frac{1}{0}", "Infinity"},
        {{"pi"}, {}, "{\\pi}", "3.14159265358979"},
        {{"layout", "shift", "a", "b", "shift", "c"}, {}, "ABc", "Invalid input"},
        {{}, "aB3", "aB3", "Invalid input"},
        {{"5", "percent", "times", "2"}, {}, "5\\%×2", "0.1"},
    };
    for (const auto& c : cases) {
        // Clearing the field does not bring back the page or the shift state, so both are put back
        // by clicks. After the "ABc" row, for example, the letter page is still showing and the
        // next row has to start from the calculator page.
        click("acButton");
        if (calc()->controller()->page() != KeyPage::calculator) click("key_layout");
        if (calc()->controller()->shifted()) click("key_shift");
        pressKeys(c.keys);
        if (!c.typed.isEmpty()) typeText(c.typed);
        EXPECT_EQ(fieldText(), c.tex) << c.keys.join(' ').toStdString() << c.typed.toStdString();
        EXPECT_EQ(resultText(), c.result) << c.tex.toStdString();
        // The page's own result has to agree with the text drawn on the line.
        EXPECT_EQ(calc()->result(), c.result);
    }
    click("acButton");
    EXPECT_EQ(fieldText(), QString());
    EXPECT_EQ(resultText(), QString());
}

TEST_F(CalcPageTest, TheFieldHasTheFocusAndKeepsItAfterSubmitting) {
    openWindow();
    auto* field = find<MathFieldView>("mathField");
    ASSERT_NE(field, nullptr);
    // Checked before any click, so the page itself must have given the field the focus.
    EXPECT_TRUE(field->hasFocus());
    typeText("12");
    submit();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(fieldText(), QStringLiteral("12"));
}

// Every click a user makes on the calculator page, followed by typing on the computer
// keyboard: the typed key must land in the field each time. A vault exists, so no hint
// bubble is shown and only the page's own focus rules decide.
TEST_F(CalcPageTest, TypingOnTheWindowReachesTheFieldFromTheStartAndAfterEveryClick) {
    VaultBuilder vault(defaultDataDir(), QStringLiteral("2468"), VaultKind::legacy);
    openWindow();
    // Typed before the first click, to cover the focus the window starts with.
    typeInWindow("12");
    EXPECT_EQ(fieldText(), QStringLiteral("12"));

    const struct {
        const char* clicked;
        // An empty value leaves the place to clickInWindow; a point is given where the middle of
        // the widget could hit something else.
        std::optional<QPoint> at;
    } clicks[] = {
        {"key_5", {}},
        {"key_plus", {}},
        {"acButton", {}},
        {"resultLine", {}},
        {"mathField", {}},
        {"calcKeyboard", QPoint(1, 1)}, // the band between the keys
        {"calcView", QPoint(20, 80)},   // the page's empty space under the window bar
        {"appBarTitle", {}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.clicked);
        clickInWindow(find(c.clicked), c.at);
        // Read after the click, because some clicks change the text: key_5 turns "12" into "125",
        // and acButton empties it. What counts is that the typed 7 is added to whatever the click
        // left.
        const QString before = fieldText();
        typeInWindow("7");
        EXPECT_EQ(fieldText(), before + QLatin1Char('7'));
    }
}

TEST_F(CalcPageTest, TheFieldGetsTheKeyboardBackFromTheMenuAndFromAVault) {
    // A current vault, so nothing but the weak-password reminder comes up inside it.
    VaultBuilder vault(defaultDataDir(), QStringLiteral("2468"), VaultKind::v3);
    openWindow();
    clickInWindow("menuButton");
    ASSERT_NE(find("aboutPage"), nullptr);
    keyInWindow(Qt::Key_Escape);
    // The menu must be gone before typing, or the next check would say nothing about the field
    // getting the focus back.
    ASSERT_FALSE(calc()->menuShown());
    typeInWindow("3");
    EXPECT_EQ(fieldText(), QStringLiteral("3"));

    // Removes the 3 from the step before; the whole field text is used as the password, so "32468"
    // would not open the vault.
    clickInWindow("acButton");
    typeInWindow("2468");
    keyInWindow(Qt::Key_Return);
    TRY_VERIFY_WITH_TIMEOUT(vaultShown(), 60000);
    // The reminder has to be closed before logging out, as it would otherwise hold the keyboard.
    TRY_VERIFY(find("msgBox"));
    click("msgBoxButton_ok");
    window->activateWindow(); // as a window manager does when a dialog goes
    TRY_VERIFY(window->isActiveWindow());
    frame->logout();
    ASSERT_FALSE(vaultShown());
    // Expecting exactly "9" also shows that the password is no longer in the field after logging
    // out.
    typeInWindow("9");
    EXPECT_EQ(fieldText(), QStringLiteral("9"));
}

// Every key of both key pages lies whole inside the window at the default size and at
// the smallest size the window allows, with the field and the result line above them.
TEST_F(CalcPageTest, EveryKeyFitsInTheWindowAtEverySizeItAllows) {
    openWindow();
    for (const QSize size : {kCalcWindowSize, kCalcMinimumSize}) {
        window->resize(size);
        for (const bool letters : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(letters).toStdString());
            // Clicks only when the other page is showing. The round for the first size ends on the
            // letter page, so the second size starts with a click back.
            if (letters != (calc()->controller()->page() == KeyPage::letters)) click("key_layout");
            // Gives the new size and page time to be laid out before positions are read.
            QTest::qWait(20);
            // The widgets have different parents, so their rectangles are mapped to window
            // coordinates before they are compared.
            const QRect field(find("mathField")->mapTo(window.get(), QPoint()), find("mathField")->size());
            const QRect result(find("resultLine")->mapTo(window.get(), QPoint()), find("resultLine")->size());
            const auto keys = find<CalcKeyboard>("calcKeyboard")->findChildren<CalcKeyButton*>();
            // An empty list would let the loop below pass without checking a key.
            ASSERT_FALSE(keys.isEmpty());
            for (const CalcKeyButton* key : keys) {
                if (!key->isVisible()) continue;
                const QRect r(key->mapTo(window.get(), QPoint()), key->size());
                EXPECT_TRUE(window->rect().contains(r)) << key->objectName().toStdString();
                EXPECT_GE(r.height(), CalcKeyboard::kMinRowHeight) << key->objectName().toStdString();
                EXPECT_GE(r.top(), result.bottom()) << key->objectName().toStdString();
            }
            EXPECT_GT(result.top(), field.top());
        }
    }
}

TEST_F(CalcPageTest, TappingTheResultCopiesItWithAToast) {
    openWindow();
    // A marker text, so that a click which copies nothing can be told from one that copies an
    // empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(find("resultLine"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(find("toast"), nullptr);

    // One number and one text result; "Infinity" is copied like a number.
    for (const char* typed : {"1/3", "1/0"}) {
        click("acButton");
        typeText(QString::fromUtf8(typed));
        QTest::mouseClick(find("resultLine"), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), resultText());
        auto* toast = find("toast");
        ASSERT_NE(toast, nullptr);
        EXPECT_EQ(toast->findChild<QLabel*>(QStringLiteral("toastText"))->text(),
                  QStringLiteral("Copied '%1' to your clipboard.").arg(resultText()));
        // The result it reports stays in sight.
        QWidget* line = find("resultLine");
        EXPECT_FALSE(QRect(toast->mapTo(window.get(), QPoint()), toast->size())
                         .intersects(QRect(line->mapTo(window.get(), QPoint()), line->size())));
        // Removes the toast so that the next round finds its own and not this one.
        delete toast;
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Infinity"));
}

TEST_F(CalcPageTest, EscapeAndDeleteClearAndCtrlCCopiesTheResult) {
    openWindow();
    // The math field itself ignores both keys, so the clearing has to come from the page around
    // it.
    for (const Qt::Key clearing : {Qt::Key_Escape, Qt::Key_Delete}) {
        typeInWindow(QStringLiteral("123+4"));
        EXPECT_EQ(fieldText(), QStringLiteral("123+4"));
        EXPECT_EQ(resultText(), QStringLiteral("127"));
        keyInWindow(clearing);
        EXPECT_EQ(fieldText(), QString()) << clearing;
        EXPECT_EQ(resultText(), QString()) << clearing;
        EXPECT_NE(find("calcView"), nullptr); // still the calculator
    }

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    keyInWindow(Qt::Key_C, Qt::ControlModifier); // nothing to copy
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The typed "%" is stored as \%, so the line computes 200 + 0.1 = 200.1, without digits of the
    // binary approximation.
    typeInWindow(QStringLiteral("200+10%"));
    EXPECT_EQ(resultText(), QStringLiteral("200.1"));
    keyInWindow(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("200.1"));
    auto* toast = find("toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->findChild<QLabel*>(QStringLiteral("toastText"))->text(),
              QStringLiteral("Copied '200.1' to your clipboard."));
    EXPECT_EQ(fieldText(), QStringLiteral("200+10\\%")); // the field is as typed
}

// "AC" stays where it is while the field grows with a fraction: a second click finds it.
TEST_F(CalcPageTest, TheClearKeyKeepsItsPlaceWhenTheFieldGrows) {
    openWindow();
    QWidget* clear = find("acButton");
    ASSERT_NE(clear, nullptr);
    // Handles pending events first, so that a layout change already requested is part of the place
    // returned.
    const auto place = [&] {
        QCoreApplication::processEvents();
        return QRect(clear->mapTo(window.get(), QPoint()), clear->size());
    };
    const QRect before = place();
    const int fieldHeight = find("mathField")->height();
    typeInWindow(QStringLiteral("1/3"));
    ASSERT_EQ(fieldText(), QStringLiteral("\\frac{1}{3}"));
    // Without waiting for the field to grow, the place could be compared before the layout changed
    // and the test would pass for nothing.
    TRY_VERIFY(find("mathField")->height() > fieldHeight);
    EXPECT_EQ(place(), before);
    clickInWindow(clear);
    EXPECT_EQ(fieldText(), QString());
    // The field shrinks back when it is emptied, and that must not move the key either.
    EXPECT_EQ(place(), before);
}

TEST_F(CalcPageTest, EnterOpensALegacyVaultAtOnce) {
    VaultBuilder vault(defaultDataDir(), QStringLiteral("2468"), VaultKind::legacy);
    // A version-3 vault too, so a lookup that derived anything would have work to do.
    VaultBuilder other(defaultDataDir(), QStringLiteral("1357"), VaultKind::v3);
    openWindow();
    typeText("2468");
    submit();
    // No wait at all: the vault screen is there when the key press returns.
    ASSERT_TRUE(vaultShown());
    // The version-3 vault beside it would need a derivation, so an idle pool shows that the legacy
    // vault was found without one.
    EXPECT_EQ(derivationPool()->activeThreadCount(), 0);
    // Holding the shared pointer keeps the session alive while it is examined.
    const std::shared_ptr<OpenVault> opened = frame->vault();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->dataDir(), defaultDataDir());
    EXPECT_EQ(opened->path(), vault.vaultPath());
    ASSERT_NE(shownFolder(), nullptr);
    EXPECT_EQ(shownFolder()->curDir, vault.vaultPath());
    EXPECT_EQ(opened->passwordText(), QStringLiteral("2468"));
    // A legacy vault has no derived secrets; it works with the key checked below.
    EXPECT_FALSE(opened->secrets().has_value());
    // The screen opens the session: the legacy key is the password's.
    TRY_VERIFY(opened->key());
    EXPECT_EQ(opened->key()->pwdHash(), AesEncrypt(QStringLiteral("2468")).pwdHash());
}

TEST_F(CalcPageTest, EnterOpensAVersion3VaultInASecondDataFolder) {
    const QString second = DataLocations::add(otherFolder(QStringLiteral("drive")));
    // A version-3 vault with another password in the first folder: the lookup has to go past it
    // and on to the second folder.
    VaultBuilder decoy(defaultDataDir(), QStringLiteral("97531"), VaultKind::v3);
    VaultBuilder vault(second, QStringLiteral("86420"), VaultKind::v3);
    openWindow();
    typeText("86420");
    submit();
    EXPECT_FALSE(vaultShown()); // the derivations run on workers; the screen stays usable
    // Typed while the lookup runs. The vault must still open with the submitted "86420", not with
    // the text the field holds by then, which the passwordText() check below confirms.
    typeText("+1");
    EXPECT_EQ(fieldText(), QStringLiteral("86420+1"));
    TRY_VERIFY_WITH_TIMEOUT(vaultShown(), 60000);
    const std::shared_ptr<OpenVault> opened = frame->vault();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->dataDir(), second);
    EXPECT_EQ(opened->path(), vault.vaultPath());
    EXPECT_EQ(opened->passwordText(), QStringLiteral("86420"));
    ASSERT_TRUE(opened->secrets().has_value());
    // The salt is part of the vault's folder name, so the test can derive the secrets a second
    // time and compare them with those of the session.
    const VaultSecrets expected = deriveVaultSecretsNow(QStringLiteral("86420"), *saltOfVaultName(vault.name()));
    EXPECT_EQ(opened->secrets()->folderName, vault.name());
    EXPECT_TRUE(opened->secrets()->dataKey == expected.dataKey);
}

TEST_F(CalcPageTest, TheSameVaultInTwoDataFoldersOpensTheFirst) {
    struct Case {
        VaultKind kind;
        const char* password;
    };
    for (const Case c : {Case{VaultKind::legacy, "111"}, Case{VaultKind::v3, "222"}}) {
        // The password is part of the folder name, so the two rounds use different second folders.
        const QString second = DataLocations::add(otherFolder(QStringLiteral("second") + QString::fromUtf8(c.password)));
        VaultBuilder first(defaultDataDir(), QString::fromUtf8(c.password), c.kind);
        // An empty folder of the same name is enough to look like the same vault, because a vault
        // is recognised by its folder name.
        QDir().mkpath(second + QLatin1Char('/') + first.name());
        openWindow();
        typeText(QString::fromUtf8(c.password));
        submit();
        TRY_VERIFY_WITH_TIMEOUT(vaultShown(), 60000);
        ASSERT_NE(frame->vault(), nullptr) << c.password;
        EXPECT_EQ(frame->vault()->dataDir(), defaultDataDir()) << c.password;
        EXPECT_EQ(frame->vault()->path(), first.vaultPath()) << c.password;
        // Logging out and destroying the window lets the next round start from a new calculator
        // page.
        frame->logout();
        window.reset();
    }
}

TEST_F(CalcPageTest, ATextThatOpensNothingChangesNothing) {
    VaultBuilder vault(defaultDataDir(), QStringLiteral("5555"), VaultKind::v3);
    VaultBuilder legacy(defaultDataDir(), QStringLiteral("6666"), VaultKind::legacy);
    openWindow();
    typeText("12+3");
    // Taken once the window is open and the text typed, so that files written while starting do
    // not count as changes.
    const QStringList before = everything();
    const QString result = resultText();
    submit();
    // The version-3 vault makes the lookup derive keys. Checking earlier would pass simply because
    // the lookup had not ended.
    waitForDerivations();
    QTest::qWait(50);
    EXPECT_FALSE(vaultShown());
    EXPECT_EQ(fieldText(), QStringLiteral("12+3"));
    EXPECT_EQ(resultText(), result);
    EXPECT_EQ(result, QStringLiteral("15"));
    EXPECT_EQ(frame->vault(), nullptr); // no session, so no data folder or vault path either
    EXPECT_EQ(find("msgBox"), nullptr);
    EXPECT_EQ(find("toast"), nullptr);
    EXPECT_EQ(everything(), before);
}

TEST_F(CalcPageTest, AnEmptyFieldSubmitsNothing) {
    // The folder the empty text would name, were it a password.
    QDir().mkpath(defaultDataDir() + QLatin1Char('/') + getUserFolderName(QString()));
    openWindow();
    click("key_enter");
    QCoreApplication::processEvents();
    EXPECT_FALSE(vaultShown());
    // The empty text must not start a derivation either, not just fail to open the folder made
    // above.
    EXPECT_EQ(derivationPool()->activeThreadCount(), 0);
}

TEST_F(CalcPageTest, HintBubbleOnTheFirstStartOnly) {
    openWindow();
    auto* bubble = find<SpeechBubble>("addVaultHint");
    ASSERT_NE(bubble, nullptr);
    // The button's place is not known until the window is laid out, and the bubble's pointer
    // depends on it.
    TRY_VERIFY(calc()->menuButtonX().has_value());
    EXPECT_EQ(bubble->text(), QStringLiteral("Tap here to add a vault"));
    // Under the window bar, so that the title stays whole, 3 px below it.
    QWidget* bar = find("windowBar");
    EXPECT_EQ(bubble->pos(), QPoint(6, bar->mapTo(calc(), QPoint(0, bar->height())).y() + 3));
    EXPECT_LE(bubble->width(), 190);
    ASSERT_TRUE(bubble->pointerX().has_value());
    auto* menu = find("menuButton");
    // The pointer is measured inside the bubble, so the bubble's own left offset of 6 is taken off
    // the middle of the button. The tolerance covers the half pixel lost when an odd width is
    // halved: 41 / 2 gives 20 rather than 20.5.
    EXPECT_NEAR(*bubble->pointerX(), menu->mapTo(calc(), QPoint(menu->width() / 2, 0)).x() - 6, 0.51);
    // The default passed is true, so this holds only if showing the hint has already stored false.
    EXPECT_FALSE(AppConfig::getBool(QStringLiteral("show_add_vault_hint"), true));

    restart();
    EXPECT_EQ(find("addVaultHint"), nullptr);
    EXPECT_FALSE(calc()->showHint());
}

// Nothing here writes the hint setting, so the existing vault alone has to keep the bubble away.
TEST_F(CalcPageTest, NoHintWhenAVaultExistsAndNoSettingSaysSo) {
    VaultBuilder legacy(defaultDataDir(), QStringLiteral("1"), VaultKind::legacy);
    openWindow();
    EXPECT_EQ(find("addVaultHint"), nullptr);
}

// Coming back from the menu must not bring the bubble back, even within the same run.
TEST_F(CalcPageTest, OpeningTheMenuHidesTheHintForGood) {
    openWindow();
    ASSERT_NE(find("addVaultHint"), nullptr);
    click("menuButton");
    EXPECT_TRUE(calc()->menuShown());
    EXPECT_EQ(find("addVaultHint"), nullptr);
    click("backButton");
    EXPECT_FALSE(calc()->menuShown());
    EXPECT_EQ(find("addVaultHint"), nullptr);
}

TEST_F(CalcPageTest, TheHintOpensTheMenu) {
    openWindow();
    auto* bubble = find<SpeechBubble>("addVaultHint");
    ASSERT_NE(bubble, nullptr);
    QTest::mouseClick(bubble, Qt::LeftButton, {}, QPoint(bubble->width() / 2, bubble->height() / 2));
    EXPECT_TRUE(calc()->menuShown());
    EXPECT_NE(find("aboutPage"), nullptr);
}

TEST_F(CalcPageTest, BackFromTheMenuKeepsTheInput) {
    // With a vault present there is no hint bubble, and the menu leaves out its setup entry.
    VaultBuilder legacy(defaultDataDir(), QStringLiteral("1"), VaultKind::legacy);
    openWindow();
    typeText("7*6");
    click("menuButton");
    ASSERT_NE(find("aboutPage"), nullptr);
    EXPECT_EQ(find("mathField"), nullptr);
    // The text is fixed here and has to be updated together with the version and build date the
    // page shows.
    EXPECT_EQ(find<QLabel>("aboutVersion")->text(), QStringLiteral("Version 1.5.0, build 2026/09/23"));
    EXPECT_EQ(find("setupPasswordEntry"), nullptr); // a vault exists
    click("backButton");
    EXPECT_EQ(fieldText(), QStringLiteral("7×6"));
    EXPECT_EQ(resultText(), QStringLiteral("42"));
    // The keyboard's back action does the same.
    click("menuButton");
    // Sent to the menu page, not to the field, since the menu has to handle the key itself.
    QTest::keyClick(find("aboutPage"), Qt::Key_Escape);
    EXPECT_FALSE(calc()->menuShown());
    EXPECT_EQ(fieldText(), QStringLiteral("7×6"));
    EXPECT_EQ(resultText(), QStringLiteral("42"));
    EXPECT_TRUE(find<MathFieldView>("mathField")->hasFocus());
}

TEST_F(CalcPageTest, SetupEntryReturnsWhenTheFolderWithTheVaultsIsForgotten) {
    const QString second = DataLocations::add(otherFolder(QStringLiteral("usb")));
    // The vault lies in the added folder only, so forgetting that folder leaves the page without a
    // known vault.
    VaultBuilder vault(second, QStringLiteral("1"), VaultKind::legacy);
    openWindow();
    click("menuButton");
    EXPECT_EQ(find("setupPasswordEntry"), nullptr);
    click("dataLocationsEntry");
    ASSERT_NE(find("dataLocationsPage"), nullptr);
    click("dataLocRemove_2");
    // Back leads from the folder list to the menu, which must have looked at the vaults again for
    // the entry to return.
    click("backButton");
    EXPECT_NE(find("setupPasswordEntry"), nullptr);
    EXPECT_TRUE(calc()->knownVaults().isEmpty());
}

// Adds the way to the password page and access to its field, which has a controller of its own.
// openGetter() goes through the menu's setup entry, and that is hidden as soon as a vault is
// known, so a test must not make one before calling it.
class SetupPasswordTest : public CalcPageTest {
protected:
    void openGetter() {
        openWindow();
        click("menuButton");
        click("setupPasswordEntry");
        ASSERT_NE(find("passwordGetter"), nullptr);
    }
    QString passwordFieldText() const {
        return find<MathFieldView>("passwordField")->controller()->value();
    }
    void typePassword(const QString& text) {
        auto* field = find<MathFieldView>("passwordField");
        ASSERT_NE(field, nullptr);
        // The on-screen keyboard slides in when the field gets the focus, so tests can click its
        // keys after typing.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // The colour follows the "weak" property of the label; a property not set yet reads as false.
    bool ruleIsRed() const { return find("pwdRule")->property("weak").toBool(); }
    // Lists folders one level down, and gives an empty list when the folder itself does not exist.
    QStringList vaultsIn(const QString& folder) const { return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }
};

TEST_F(SetupPasswordTest, WeakPasswordsAreRefusedAndTheRuleTurnsRed) {
    openGetter();
    EXPECT_EQ(find<QLabel>("pwdRule")->text(),
              QStringLiteral("At least 8 characters, with an upper case letter, a lower case letter, a digit and one other character."));
    EXPECT_FALSE(ruleIsRed());
    // "Abcd1234" is long enough but has no character outside letters and digits; "aB3" lacks one
    // as well and is too short.
    for (const char* weak : {"Abcd1234", "aB3"}) {
        click("passwordClear");
        typePassword(QString::fromUtf8(weak));
        click("pwdOk");
        EXPECT_NE(find("passwordGetter"), nullptr) << weak;
        EXPECT_TRUE(ruleIsRed());
        EXPECT_EQ(passwordFieldText(), QString::fromUtf8(weak)); // the field keeps its text
    }
    // Seven characters with all four classes are still too short.
    click("passwordClear");
    // A1 plus {\pi} is 2 + 5 = 7 characters: A is upper case, p and i are lower case, 1 is a digit
    // and the braces are symbols, so length alone is what fails.
    typePassword("A1");
    click("key_layout");
    click("key_pi"); // {\pi}: five characters; the braces and the backslash are symbols
    EXPECT_EQ(passwordFieldText().size(), 7);
    click("pwdOk");
    EXPECT_NE(find("passwordGetter"), nullptr);
    // A refused password must not leave a vault folder behind.
    EXPECT_TRUE(vaultsIn(defaultDataDir()).isEmpty());
}

TEST_F(SetupPasswordTest, OneSymbolKeyMakesItStrongAndTheVaultIsMadeAndEntered) {
    openGetter();
    typePassword("Abcd1234");
    click("pwdOk");
    ASSERT_TRUE(ruleIsRed());
    click("key_layout");
    click("key_sym_hash");
    // The key adds \#, two characters. The password is the field's TeX text, so the backslash
    // belongs to it and the length is 10.
    EXPECT_EQ(passwordFieldText(), QStringLiteral("Abcd1234\\#"));
    click("pwdOk");
    EXPECT_EQ(find("passwordGetter"), nullptr);
    TRY_VERIFY_WITH_TIMEOUT(vaultShown(), 60000);
    const QStringList made = vaultsIn(defaultDataDir());
    ASSERT_EQ(made.size(), 1);
    // New vaults are made in the version-3 form.
    EXPECT_EQ(parseVaultName(made[0]).kind, 3);
    const std::shared_ptr<OpenVault> opened = frame->vault();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->dataDir(), defaultDataDir());
    EXPECT_EQ(opened->passwordText(), QStringLiteral("Abcd1234\\#"));
    ASSERT_TRUE(opened->secrets().has_value());
    EXPECT_EQ(opened->secrets()->folderName, made[0]);
    // Deriving again from the same text and the salt in the folder name gives that name back,
    // which is how the vault can be found at a later login.
    EXPECT_EQ(deriveVaultSecretsNow(QStringLiteral("Abcd1234\\#"), *saltOfVaultName(made[0])).folderName, made[0]);
}

TEST_F(SetupPasswordTest, TheChosenLocationIsUsedAndRememberedAcrossARestart) {
    openGetter();
    // The accessible name carries the whole path; the visible text may be shortened to fit the
    // row.
    EXPECT_EQ(find<QLabel>("locationLabel")->accessibleName(), QDir::toNativeSeparators(defaultDataDir()));
    const QString picked = otherFolder(QStringLiteral("Vaults"));
    // The answer must be set before the click, because it is what the folder dialog will return.
    picker->answer = picked;
    click("changeLocation");
    // Vaults go into an "encrypted_data" folder below the one picked, not into the picked folder
    // itself.
    TRY_COMPARE(find<QLabel>("locationLabel")->accessibleName(), QDir::toNativeSeparators(picked + "/encrypted_data"));
    EXPECT_EQ(picker->titles, QStringList{QStringLiteral("Choose a folder for vaults")});

    restart();
    click("menuButton");
    click("setupPasswordEntry");
    // Read before any new choice is made in this run, so the location can only come from what was
    // stored.
    EXPECT_EQ(find<QLabel>("locationLabel")->accessibleName(), QDir::toNativeSeparators(picked + "/encrypted_data"));
    // Exactly eight characters with all four classes: the shortest password the rule accepts.
    typePassword("Xy7!abcd");
    click("pwdOk");
    TRY_VERIFY_WITH_TIMEOUT(vaultShown(), 60000);
    EXPECT_EQ(vaultsIn(picked + "/encrypted_data").size(), 1);
    // The default folder has to stay empty, or the vault would have been made in the wrong place
    // or twice.
    EXPECT_TRUE(vaultsIn(defaultDataDir()).isEmpty());
    ASSERT_NE(frame->vault(), nullptr);
    EXPECT_EQ(frame->vault()->dataDir(), picked + "/encrypted_data");
}

// Two long locations that end alike: the row shows the names that tell them apart.
TEST_F(SetupPasswordTest, TheLocationRowKeepsTheNamesThatTellFoldersApart) {
    openGetter();
    const QString deep = QStringLiteral("a-rather-long-folder-name/another-long-folder-name/");
    QStringList shown;
    // Both names end in "s", so one check serves both rounds: at least the last letter of the
    // picked folder must survive the shortening.
    for (const char* name : {"holidays", "documents"}) {
        picker->answer = otherFolder(deep + QString::fromLatin1(name));
        click("changeLocation");
        auto* label = find<QLabel>("locationLabel");
        TRY_VERIFY(label->accessibleName().endsWith(QString::fromLatin1(name) + "/encrypted_data"));
        EXPECT_NE(label->text(), label->accessibleName()); // it had to be cut
        EXPECT_TRUE(label->text().endsWith(QStringLiteral("s/encrypted_data"))) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), label->accessibleName());
        // The shortened text has to fit the label as measured with its own font, or it would be
        // clipped when drawn.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        shown << label->text();
    }
    // The two paths share their start and their end, so the shortened texts differ only if the
    // part with the chosen name is kept.
    EXPECT_NE(shown[0], shown[1]);
}

TEST_F(SetupPasswordTest, TheFieldAndOkStayInSightWhileTheKeysAreIn) {
    openGetter();
    auto* keyboard = find<CalcKeyboard>("calcKeyboard");
    auto* field = find<MathFieldView>("passwordField");
    auto* ok = find("pwdOk");
    const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
    // The part of w that its scrolling column shows.
    const auto shown = [&](const QWidget* w) {
        const QWidget* viewport = find<QScrollArea>("setupColumn")->viewport();
        return inWindow(w).intersected(QRect(viewport->mapTo(window.get(), QPoint()), viewport->size()));
    };
    for (const QSize size : {kCalcWindowSize, kCalcMinimumSize}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        clickInWindow(field);
        // The keyboard slides in over time; positions mean something only once it has its full
        // height.
        TRY_COMPARE(keyboard->height(), keyboard->fullHeight());
        QTest::qWait(20);
        // Equal rectangles mean that the column has scrolled far enough to show the field whole.
        EXPECT_EQ(shown(field), inWindow(field));
        EXPECT_TRUE(window->rect().contains(inWindow(ok)));
        EXPECT_LE(inWindow(ok).bottom(), inWindow(keyboard).top());
        // At the smallest window size too, the keyboard keeps the height of nine rows at their
        // minimum instead of being squeezed.
        EXPECT_GE(keyboard->fullHeight(), 9 * CalcKeyboard::kMinRowHeight);
        clickInWindow(ok); // a weak password: the rule turns red, the page stays
        EXPECT_TRUE(ruleIsRed());
        // Return puts the keyboard away, so the next size starts with it hidden and has to bring
        // it in again.
        QTest::keyClick(field, Qt::Key_Return);
        TRY_COMPARE(keyboard->height(), 0);
    }
}

TEST_F(SetupPasswordTest, BackCreatesNothing) {
    openGetter();
    // A password the rule would accept, so it is the missing OK and not a refusal that keeps the
    // vault from being made.
    typePassword("Xy7!abcd");
    click("backButton");
    EXPECT_EQ(find("passwordGetter"), nullptr);
    // A derivation started by mistake would have ended by now, and its vault would show in the
    // checks below.
    waitForDerivations();
    EXPECT_FALSE(vaultShown());
    EXPECT_TRUE(vaultsIn(defaultDataDir()).isEmpty());
    EXPECT_NE(find("aboutPage"), nullptr);
}

TEST_F(SetupPasswordTest, TypingOnTheWindowReachesTheFieldAfterClicksOnItsKeysAndEscapeLeaves) {
    openGetter();
    auto* field = find<MathFieldView>("passwordField");
    ASSERT_NE(field, nullptr);
    auto* keyboard = find<CalcKeyboard>("calcKeyboard");
    typeInWindow("7"); // the first key typed after opening is not lost
    EXPECT_EQ(passwordFieldText(), QStringLiteral("7"));
    clickInWindow(field);
    TRY_COMPARE(keyboard->height(), keyboard->fullHeight());
    typeInWindow("Ab");
    clickInWindow("key_1");
    typeInWindow("c");
    clickInWindow("passwordClear");
    typeInWindow("d");
    // The clear key removed "7Ab1c", so exactly "d" is left, and the typing after it still reached
    // the field.
    EXPECT_EQ(passwordFieldText(), QStringLiteral("d"));
    EXPECT_TRUE(keyboard->slidIn());
    // A click on the page itself puts the keyboard away; Escape still leaves the page.
    clickInWindow("pwdRule");
    // With the focus gone from the field, Escape has to be handled by the page.
    EXPECT_FALSE(field->hasFocus());
    keyInWindow(Qt::Key_Escape);
    EXPECT_EQ(find("passwordGetter"), nullptr);
    EXPECT_NE(find("aboutPage"), nullptr);
}

TEST_F(SetupPasswordTest, TheKeyboardSlidesInWithTheFocusAndSubmitOnlyHidesIt) {
    openGetter();
    auto* keyboard = find<CalcKeyboard>("calcKeyboard");
    auto* field = find<MathFieldView>("passwordField");
    ASSERT_TRUE(keyboard && field);
    EXPECT_TRUE(field->hasFocus()); // the keyboard is in the field from the start
    // slidIn() tells where the keyboard is heading and changes at once, while the height follows
    // over time and is therefore waited for.
    EXPECT_TRUE(keyboard->slidIn());
    TRY_COMPARE(keyboard->height(), keyboard->fullHeight());
    typePassword("Xy7!abcd");
    QTest::keyClick(field, Qt::Key_Return);
    // Return in this field gives up the focus, and that takes the keyboard away; the vault is made
    // by the OK button.
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(keyboard->slidIn());
    TRY_COMPARE(keyboard->height(), 0);
    EXPECT_NE(find("passwordGetter"), nullptr); // submitting does not close the screen
}

} // namespace
} // namespace ombrel::test
