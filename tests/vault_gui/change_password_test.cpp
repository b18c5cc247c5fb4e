// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "QtPrinters.h"
#include "ShellFixture.h"
#include "VaultBuilder.h"
#include "core/calc/MathFieldController.h"
#include "core/crypto/VaultNames.h"
#include "core/crypto/Workers.h"
#include "core/store/DataLocations.h"
#include "core/vault/OpenVault.h"
#include "gui/calc/CalcKeyboard.h"
#include "gui/calc/MathFieldView.h"
#include "gui/vault/ChangePasswordPage.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QThreadPool>

namespace ombrel::test {
namespace {

using Field = ChangePasswordPage::Field;

QString oldPassword() { return QStringLiteral("Old+Pass12"); }
QString newPassword() { return QStringLiteral("New+Pass34"); }

// Records what every work dialog showed: its title when it appeared and its count when
// it went. Watching the events misses none, however fast the work is.
class WorkDialogWatch : public QObject {
public:
    WorkDialogWatch() { qApp->installEventFilter(this); }
    ~WorkDialogWatch() override { qApp->removeEventFilter(this); }
    QStringList titles, lastCounts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || dialog->objectName() != QLatin1String("workDialog")) return false;
        if (event->type() == QEvent::Show)
            titles << dialog->findChild<QLabel*>(QStringLiteral("workDialogTitle"))->text();
        else if (event->type() == QEvent::Hide)
            lastCounts << dialog->findChild<QLabel*>(QStringLiteral("workDialogCount"))->text();
        return false;
    }
};

class ChangePasswordTest : public ShellFixture {
protected:
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellFixture::TearDown();
    }

    // A vault of pictures, a text and a folder in the default data folder, entered as the
    // calculator enters it.
    void enterVault() {
        vault.emplace(defaultDataDir(), oldPassword(), VaultKind::v3);
        vault->addFile(vault->name(), QStringLiteral("C:\\photos\\pier.jpg"), makeJpeg(96, 64, 1));
        vault->addFile(vault->name(), QStringLiteral("C:\\photos\\dunes.jpg"), makeJpeg(64, 96, 2));
        vault->addFile(vault->name(), QStringLiteral("C:\\notes.txt"), "the tide comes in at six");
        const QString folder = vault->addFolder(vault->name(), QStringLiteral("Trips"));
        vault->addFile(folder, QStringLiteral("C:\\photos\\cliff.jpg"), makeJpeg(80, 80, 3));
        openWindow();
        VaultHit hit;
        hit.folderName = vault->name();
        hit.dataDir = defaultDataDir();
        hit.secrets = vault->secrets();
        frame->enterVault(oldPassword(), std::move(hit));
        TRY_COMPARE(listedCount(), 4);
        rootIds = shownIds();
    }

    QStringList shownIds() const {
        QStringList ids;
        for (const CurDirEntry& entry : shownFolder()->curDirItems) ids << entry->info->fileID;
        ids.sort();
        return ids;
    }

    ChangePasswordPage* page() const { return find<ChangePasswordPage>("changePasswordPage"); }
    void openPage() {
        clickInWindow("drawerButton");
        clickInWindow("changePassword");
        ASSERT_NE(page(), nullptr);
    }
    QString typed(Field field) const { return page()->field(field)->controller()->value(); }
    // Waits until the field's keys are all in, as a person waits before clicking them.
    void waitForKeys(Field field) {
        CalcKeyboard* keys = page()->keyboard(field);
        TRY_COMPARE(keys->height(), keys->fullHeight());
    }
    // Whether the keys in sight have slid out.
    bool keysOut() const {
        for (const Field field : {Field::current, Field::proposed, Field::repeated})
            if (page()->keyboard(field)->isVisible() && page()->keyboard(field)->height() > 0) return false;
        return true;
    }
    // Waits until OK's check of the passwords is over.
    void waitForCheck() { TRY_VERIFY(find("changePasswordChecking") == nullptr); }
    static QString fieldName(Field field) {
        return field == Field::current    ? QStringLiteral("currentPassword")
               : field == Field::proposed ? QStringLiteral("newPassword")
                                          : QStringLiteral("repeatedPassword");
    }
    // Empties the field with its clear button and types into it on the computer keyboard.
    void retype(Field field, const QString& text) {
        clickInWindow(page()->field(field));
        waitForKeys(field); // the column settles once the keys are in
        clickInWindow(find(fieldName(field) + QStringLiteral("Clear")));
        typeInWindow(text);
        ASSERT_EQ(typed(field), text);
    }
    void fillAndOk(const QString& current, const QString& proposed, const QString& repeated) {
        retype(Field::current, current);
        retype(Field::proposed, proposed);
        retype(Field::repeated, repeated);
        clickInWindow("changePasswordOk");
        waitForCheck();
    }

    QDialog* messageBox() const { return find<QDialog>("msgBox"); }
    QString messageText() const {
        return messageBox()->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName();
    }
    // Clicks a button of the message box through the box's window.
    void answer(const QString& word) {
        QDialog* box = messageBox();
        ASSERT_NE(box, nullptr);
        auto* button = box->findChild<QAbstractButton*>(QStringLiteral("msgBoxButton_") + word);
        ASSERT_NE(button, nullptr) << word.toStdString();
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, button->mapTo(box, button->rect().center()));
        TRY_VERIFY(messageBox() == nullptr);
    }
    // The window takes the keys again, as a window manager gives them back when a dialog goes.
    void backToWindow() {
        window->activateWindow();
        TRY_VERIFY(window->isActiveWindow());
    }

    // Types into the calculator and submits, then waits until every derivation is over.
    void typeInCalculator(const QString& password) {
        ASSERT_TRUE(frame->showCalc());
        typeInWindow(password);
        keyInWindow(Qt::Key_Return);
        TRY_VERIFY(derivationPool()->activeThreadCount() == 0);
        QCoreApplication::processEvents();
    }
    void leaveVault() {
        clickInWindow("drawerButton");
        clickInWindow("exitVault");
        ASSERT_TRUE(frame->showCalc());
    }

    std::optional<VaultBuilder> vault;
    QStringList rootIds;
};

TEST_F(ChangePasswordTest, TheDrawerEntryOpensTheScreenWithTheKeysOnTheCurrentPassword) {
    enterVault();
    openPage();
    EXPECT_EQ(page()->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(), QStringLiteral("Change Password"));
    EXPECT_EQ(find<QLabel>("currentPasswordLabel")->text(), QStringLiteral("Current Password"));
    EXPECT_EQ(find<QLabel>("pwdRule")->text(),
              QStringLiteral("At least 8 characters, with an upper case letter, a lower case letter, a digit and one "
                             "other character."));
    EXPECT_TRUE(page()->field(Field::current)->hasFocus());
    CalcKeyboard* keys = page()->keyboard(Field::current);
    EXPECT_TRUE(keys->slidIn());
    TRY_COMPARE(keys->height(), keys->fullHeight());
    EXPECT_FALSE(page()->keyboard(Field::proposed)->isVisible());
    EXPECT_FALSE(page()->keyboard(Field::repeated)->isVisible());
    // The first key typed on the computer lands in the field, with nothing clicked first.
    typeInWindow("O");
    EXPECT_EQ(typed(Field::current), QStringLiteral("O"));
}

TEST_F(ChangePasswordTest, EachFieldTakesTheCalculatorKeysAndTheComputerKeyboard) {
    enterVault();
    openPage();
    waitForKeys(Field::current);
    typeInWindow("Ab");
    clickInWindow("key_plus");
    typeInWindow("c");
    EXPECT_EQ(typed(Field::current), QStringLiteral("Ab+c"));
    // ⏎ goes on to the next field, whose keys take over.
    keyInWindow(Qt::Key_Return);
    EXPECT_TRUE(page()->field(Field::proposed)->hasFocus());
    EXPECT_TRUE(page()->keyboard(Field::proposed)->isVisible());
    EXPECT_FALSE(page()->keyboard(Field::current)->isVisible());
    // The keys were in already: they do not slide in again.
    EXPECT_EQ(page()->keyboard(Field::proposed)->height(), page()->keyboard(Field::proposed)->fullHeight());
    clickInWindow("key_7");
    typeInWindow("x");
    clickInWindow("key_enter");
    EXPECT_TRUE(page()->field(Field::repeated)->hasFocus());
    typeInWindow("7");
    clickInWindow("key_layout");
    clickInWindow("key_sym_hash");
    EXPECT_EQ(typed(Field::proposed), QStringLiteral("7x"));
    EXPECT_EQ(typed(Field::repeated), QStringLiteral("7\\#"));
    EXPECT_EQ(typed(Field::current), QStringLiteral("Ab+c"));
    // Back to a field by a click: its own keys come, the text is kept.
    clickInWindow(page()->field(Field::current));
    EXPECT_TRUE(page()->keyboard(Field::current)->isVisible());
    EXPECT_FALSE(page()->keyboard(Field::repeated)->isVisible());
    typeInWindow("d");
    EXPECT_EQ(typed(Field::current), QStringLiteral("Ab+cd"));

    // A click on the page's text puts the keys away; Escape leaves, and nothing changed.
    clickInWindow("currentPasswordHint");
    EXPECT_FALSE(page()->field(Field::current)->hasFocus());
    TRY_COMPARE(page()->keyboard(Field::current)->height(), 0);
    const std::shared_ptr<OpenVault> session = frame->vault();
    keyInWindow(Qt::Key_Escape);
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(frame->vault(), session);
    EXPECT_EQ(session->name(), vault->name());
    EXPECT_EQ(session->passwordText(), oldPassword());
    EXPECT_EQ(messageBox(), nullptr);
}

TEST_F(ChangePasswordTest, TheFieldTypedIntoAndOkStayInSightWhileTheKeysAreIn) {
    enterVault();
    openPage();
    const auto inWindow = [&](const QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
    // The part of w that the scrolling column shows.
    const auto shown = [&](const QWidget* w) {
        const QWidget* viewport = find<QScrollArea>("changePasswordColumn")->viewport();
        return inWindow(w).intersected(QRect(viewport->mapTo(window.get(), QPoint()), viewport->size()));
    };
    for (const QSize size : {window->size(), kVaultMinimumSize}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        // With the keys out, the last field is clicked: it stays in sight as they come in.
        clickInWindow("currentPasswordHint");
        TRY_VERIFY(keysOut());
        clickInWindow(page()->field(Field::repeated));
        waitForKeys(Field::repeated);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(page()->field(Field::repeated)), inWindow(page()->field(Field::repeated)));
        keyInWindow(Qt::Key_Return);
        TRY_VERIFY(keysOut());
        clickInWindow(page()->field(Field::current));
        for (const Field field : {Field::current, Field::proposed, Field::repeated}) {
            SCOPED_TRACE(fieldName(field).toStdString());
            ASSERT_TRUE(page()->field(field)->hasFocus());
            CalcKeyboard* keys = page()->keyboard(field);
            waitForKeys(field);
            QCoreApplication::processEvents();
            EXPECT_EQ(shown(page()->field(field)), inWindow(page()->field(field)));
            EXPECT_TRUE(window->rect().contains(inWindow(keys)));
            EXPECT_LE(inWindow(find("changePasswordOk")).bottom(), inWindow(keys).top());
            keyInWindow(Qt::Key_Return);
        }
        // ⏎ in the last field only puts the keys away.
        TRY_COMPARE(page()->keyboard(Field::repeated)->height(), 0);
        EXPECT_FALSE(page()->field(Field::repeated)->hasFocus());
    }
}

struct Refusal {
    const char* what;
    const char* current;
    const char* proposed;
    const char* repeated;
    const char* message; // null: the rule turns red instead
};

TEST_F(ChangePasswordTest, RefusedChangesLeaveTheVaultAsItWas) {
    // A vault of the password that will be asked for, in a data folder of its own.
    const QString second = DataLocations::add(otherFolder(QStringLiteral("drive")));
    VaultBuilder other(second, QStringLiteral("Other+Pass56"), VaultKind::v3);
    enterVault();
    const QStringList before = QDir(vault->vaultPath()).entryList(QDir::Files);
    openPage();
    EXPECT_FALSE(page()->weakShown());
    const Refusal refusals[] = {
        {"a weak one", "Old+Pass12", "Abcd1234", "Abcd1234", nullptr},
        {"a wrong current password", "Old+Pass13", "New+Pass34", "New+Pass34", "The current password is not correct."},
        {"two new ones that differ", "Old+Pass12", "New+Pass34", "New+Pass43", "The two new passwords are not the same."},
        {"seven characters", "Old+Pass12", "Ab+1cde", "Ab+1cde", nullptr},
        {"the current one", "Old+Pass12", "Old+Pass12", "Old+Pass12", "The new password is the same as the current one."},
        {"another vault's", "Old+Pass12", "Other+Pass56", "Other+Pass56",
         "This password already opens a vault. Please choose another one."},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        fillAndOk(QString::fromUtf8(refusal.current), QString::fromUtf8(refusal.proposed),
                  QString::fromUtf8(refusal.repeated));
        if (refusal.message) {
            TRY_VERIFY(messageBox() != nullptr);
            EXPECT_EQ(messageText(), QString::fromUtf8(refusal.message));
            answer(QStringLiteral("ok"));
            backToWindow();
        } else {
            // Refused as Setup Vault Password refuses it: the rule turns red, nothing is asked.
            EXPECT_TRUE(page()->weakShown());
            EXPECT_TRUE(find("pwdRule")->property("weak").toBool());
            EXPECT_EQ(messageBox(), nullptr);
            // The field is handed back for another try.
            EXPECT_TRUE(page()->field(Field::proposed)->hasFocus());
        }
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(typed(Field::proposed), QString::fromUtf8(refusal.proposed)); // the fields keep their text
    }
    EXPECT_EQ(frame->vault()->name(), vault->name());
    EXPECT_EQ(frame->vault()->passwordText(), oldPassword());
    EXPECT_EQ(QDir(vault->vaultPath()).entryList(QDir::Files), before);
    EXPECT_TRUE(QFileInfo::exists(other.vaultPath()));
}

TEST_F(ChangePasswordTest, DecliningTheConfirmationChangesNothing) {
    enterVault();
    openPage();
    fillAndOk(oldPassword(), newPassword(), newPassword());
    TRY_VERIFY(messageBox() != nullptr);
    answer(QStringLiteral("no"));
    backToWindow();
    ASSERT_NE(page(), nullptr); // the fields are there to be changed
    EXPECT_EQ(frame->vault()->name(), vault->name());
    EXPECT_TRUE(QFileInfo::exists(vault->vaultPath()));
}

TEST_F(ChangePasswordTest, AFinishedChangeLandsInTheVaultUnderItsNewName) {
    enterVault();
    const std::shared_ptr<OpenVault> session = frame->vault();
    openPage();
    fillAndOk(oldPassword(), newPassword(), newPassword());
    TRY_VERIFY(messageBox() != nullptr);
    // Every file of the vault is counted, the one inside the folder too.
    EXPECT_TRUE(messageText().startsWith(QStringLiteral("4 item(s) will be re-encrypted under the new password. Keep "
                                                        "the app open until this finishes")))
        << messageText().toStdString();
    WorkDialogWatch watch;
    answer(QStringLiteral("yes"));
    EXPECT_EQ(page(), nullptr);
    TRY_VERIFY(messageBox() != nullptr);
    EXPECT_EQ(messageText(), QStringLiteral("The password has been changed. The vault now opens with the new password only."));
    EXPECT_EQ(watch.titles, QStringList{QStringLiteral("Change Password")});
    EXPECT_EQ(watch.lastCounts, QStringList{QStringLiteral("4 / 4")});
    answer(QStringLiteral("ok"));
    backToWindow();

    // The same session, now under the name the new password derives.
    ASSERT_EQ(frame->vault(), session);
    const QString name = session->name();
    EXPECT_NE(name, vault->name());
    EXPECT_EQ(session->passwordText(), newPassword());
    EXPECT_EQ(session->path(), defaultDataDir() + QLatin1Char('/') + name);
    ASSERT_EQ(parseVaultName(name).kind, 3);
    EXPECT_EQ(deriveVaultSecretsNow(newPassword(), *saltOfVaultName(name)).folderName, name);
    EXPECT_FALSE(QFileInfo::exists(vault->vaultPath()));
    EXPECT_FALSE(QFileInfo::exists(vault->dbPath()));
    EXPECT_EQ(shownFolder()->curDir, session->path());
    TRY_COMPARE(shownIds(), rootIds);

    // Typed in the calculator, the old password opens nothing and the new one the vault.
    leaveVault();
    typeInCalculator(oldPassword());
    EXPECT_TRUE(frame->showCalc());
    typeInWindow(QStringLiteral("\b").repeated(oldPassword().size()));
    typeInCalculator(newPassword());
    ASSERT_FALSE(frame->showCalc());
    EXPECT_EQ(frame->vault()->name(), name);
    TRY_COMPARE(listedCount(), 4);
    EXPECT_EQ(shownIds(), rootIds);
}

TEST_F(ChangePasswordTest, AnInterruptedChangeSaysSoAndTheNextOpeningFinishesIt) {
    enterVault();
    // A folder where one file's rewrite must go: that file keeps its old key.
    const QString blocked = QFileInfo(shownFolder()->curDirItems.first()->path).fileName() + QStringLiteral(".rekeytmp");
    ASSERT_TRUE(QDir(vault->vaultPath()).mkpath(blocked + QStringLiteral("/in-the-way")));
    openPage();
    fillAndOk(oldPassword(), newPassword(), newPassword());
    TRY_VERIFY(messageBox() != nullptr);
    answer(QStringLiteral("yes"));
    TRY_VERIFY(messageBox() != nullptr);
    EXPECT_EQ(messageText(), QStringLiteral("The password change was interrupted. No item is lost: open the vault again "
                                            "with the current or the new password, and the change finishes then."));
    const std::shared_ptr<OpenVault> session = frame->vault();
    answer(QStringLiteral("ok"));
    backToWindow();
    EXPECT_TRUE(frame->showCalc());
    EXPECT_TRUE(session->closed());

    // Out of the way, the new password typed in the calculator finishes the change.
    const QStringList vaults = QDir(defaultDataDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(vaults.size(), 1);
    ASSERT_NE(vaults[0], vault->name());
    ASSERT_TRUE(QDir(defaultDataDir() + QLatin1Char('/') + vaults[0] + QLatin1Char('/') + blocked).removeRecursively());
    WorkDialogWatch watch;
    typeInCalculator(newPassword());
    ASSERT_FALSE(frame->showCalc());
    TRY_COMPARE(listedCount(), 4);
    EXPECT_EQ(shownIds(), rootIds);
    EXPECT_EQ(frame->vault()->name(), vaults[0]);
    EXPECT_EQ(watch.titles, QStringList{QStringLiteral("Upgrading encryption algorithm, please wait...")});
    EXPECT_EQ(messageBox(), nullptr); // no failure was told
}

TEST_F(ChangePasswordTest, APhoneVaultOffersNoChange) {
    FixtureVault fixture(otherFolder(QStringLiteral("data")), VaultKind::v3);
    openWindow();
    const std::shared_ptr<OpenVault> phone =
        fixtureSession(fixture.vault, FixtureVault::password(VaultKind::v3), std::make_shared<PhoneLikeFiles>());
    auto* screen = new VaultScreen(phone, 0, [] {});
    window->navigator()->push(screen);
    TRY_COMPARE(screen->folder().curDirItems.size(), 7);
    clickInWindow("drawerButton");
    EXPECT_NE(find("drawerAbout"), nullptr);
    EXPECT_EQ(find("changePassword"), nullptr);
    window.reset();
    phone->close();
}

} // namespace
} // namespace ombrel::test
