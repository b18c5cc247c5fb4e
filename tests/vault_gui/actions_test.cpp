// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "ShellFixture.h"
#include "TempDir.h"
#include "core/crypto/VaultFileReader.h"
#include "core/platform/ShareSheet.h"
#include "core/store/Database.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/vault/DecryptDialog.h"
#include "gui/vault/VaultItemActions.h"

#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include <qcoro/qcorotimer.h>

#include <memory>

namespace ombrel::test {
namespace {

// Stands in for the desktop's hand-over: notes each file and what it held then.
class RecordingShareSheet : public ShareSheet {
public:
    // Grows together with `contents`: the same index in both belongs to the same hand-over, failed
    // ones included.
    QStringList paths;
    QList<QByteArray> contents;
    QString failWith; // when set, the hand-over fails with this text

    // The bytes are read during the call because the caller may remove its copy afterwards. As
    // this is a coroutine, a failure reaches the caller when it awaits the task, not when it makes
    // the call.
    QCoro::Task<void> shareFile(QString path) override {
        paths << path;
        contents << readFile(path);
        // Comes after the two lists are filled, so a refused hand-over is still counted as one
        // that was tried.
        if (!failWith.isEmpty()) throw OmbrelError(failWith);
        co_return;
    }
};

// The texts of a message box, copied out by answer() so that they can be checked after the box has
// closed.
struct Box {
    QString title, message;
};

// Each test enters a vault, starts an action without awaiting it, presses the buttons of the
// windows it shows, and only then awaits it. Awaiting first would block on a box that nobody
// answers. leave() ends the visit, so one test can go through several vaults.
class ActionsTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        sheet = std::make_shared<RecordingShareSheet>();
        // In place before the window is opened, so a share in these tests goes to the recorder and
        // not to a real program.
        ShareSheet::install(sheet);
        openWindow();
        out = temp.path() + QStringLiteral("/out");
        QDir().mkpath(out);
    }

    // Also runs when an assertion ended the test early, so the session may still be open here. It
    // is closed before the fixture it was opened on is dropped, and the recorder is taken out so
    // that it does not stay installed after the test.
    void TearDown() override {
        leave();
        ShareSheet::install(nullptr);
        fixture.reset();
        ShellFixture::TearDown();
    }

    // Opens the fixture vault of that kind with its root listed; `more` adds items first.
    void enter(VaultKind kind, const std::function<void(FixtureVault&)>& more = {}) {
        // A data folder per visit: a vault's folder name comes from its password.
        fixture = std::make_unique<FixtureVault>(
            otherFolder(QStringLiteral("data%1").arg(++visits)), kind);
        // Must run before the next line closes the builder's database, since adding an item writes
        // a row through it. It also comes before the listing, so the added items can be found with
        // listed().
        if (more) more(*fixture);
        fixture->vault.db().close();
        open(fixture->vault, FixtureVault::password(kind));
        // Fills the list that listed() searches; the progress reports are ignored.
        await(vaultFolder->reloadCurDir([](int, int) {}));
    }
    // Opens the vault as its screen does, the root not yet listed.
    void open(const VaultBuilder& built, const QString& password) {
        session = openFixtureVault(built, password);
        vaultFolder = std::make_unique<VaultFolderModel>(session);
    }
    // The folder model goes first because it was made on the session. A second call does nothing,
    // as both pointers are empty by then; TearDown() relies on that after tests that have already
    // left.
    void leave() {
        vaultFolder.reset();
        if (session) session->close();
        session.reset();
    }

    VaultBuilder& vault() { return fixture->vault; }

    // The listed entry of a root item.
    CurDirEntry listed(const QString& id) const {
        // as_const keeps the loop from detaching the Qt container. The result is the very entry
        // the list holds, not a copy, so tests can compare it with what an action put into the
        // selection.
        for (const CurDirEntry& e : std::as_const(vaultFolder->curDirItems))
            if (e->info->fileID == id) return e;
        ADD_FAILURE() << "not listed: " << id.toStdString();
        return nullptr;
    }
    // An entry of any item, with its whole record.
    CurDirEntry entry(const QString& id) {
        // Built from the database and not from the listing, so it works for items in folders that
        // are not listed and has the description already read. The id must have a row, because the
        // loaded record is dereferenced directly.
        auto e = std::make_shared<CurDirFileInfo>();
        e->path = vault().itemPath(id);
        e->isDir = QFileInfo(e->path).isDir();
        e->info = std::make_shared<EncFileInfo>(*session->persistence()->loadItemInfo(id, session->key()));
        return e;
    }
    static ItemSelection selection(const QList<CurDirEntry>& entries) {
        ItemSelection s;
        for (const CurDirEntry& e : entries)
            s.insert(e);
        return s;
    }
    // The expected bytes for exports and shares, decrypted straight from the vault file with the
    // builder's key. Call it while the vault file is still undamaged.
    QByteArray plain(const QString& id) {
        return readAndDecrypt(vault().itemPath(id), *vault().key());
    }

    // Events keep running during the wait, which lets a started action get as far as showing its
    // window. The wait's own result is dropped because null already tells the caller that the time
    // ran out.
    template <class T = QWidget> T* waitFor(const QString& name) {
        T* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = find<T>(name)) != nullptr; }, kHangGuardMs);
        return found;
    }
    // Reads the message box that is shown and presses one of its buttons.
    Box answer(const QString& word) {
        // Waits, since the action may still have work to do before it asks. Without a box the test
        // fails and gets empty texts, so the caller's comparisons fail too instead of touching a
        // missing dialog.
        auto* dialog = waitFor<QDialog>(QStringLiteral("msgBox"));
        if (!dialog) {
            ADD_FAILURE() << "no message box";
            return {};
        }
        // Both texts are taken before the click, which may close and destroy the box. The message
        // comes from the label's accessible name, not from its text.
        Box box{dialog->findChild<QLabel*>(QStringLiteral("msgBoxTitle"))->text(),
                dialog->findChild<QLabel*>(QStringLiteral("msgBoxMessage"))->accessibleName()};
        // The word completes the button's object name: "ok" looks for msgBoxButton_ok.
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("msgBoxButton_") + word);
        if (!button)
            ADD_FAILURE() << "no button " << word.toStdString() << " in "
                          << box.message.toStdString();
        else
            button->click();
        // Handles what the click has queued, so that a following answer() does not find the box
        // that was just dismissed.
        QCoreApplication::processEvents();
        return box;
    }
    // The short wait gives a late box time to appear; looking at once could pass before the action
    // had a chance to show it.
    bool noMessageBox() {
        QTest::qWait(50);
        return find<QDialog>(QStringLiteral("msgBox")) == nullptr;
    }
    QString textOf(const char* name) {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Replaced by every enter(), so ids read from it hold only for the current visit.
    std::unique_ptr<FixtureVault> fixture;
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> vaultFolder;
    std::shared_ptr<RecordingShareSheet> sheet;
    // Where exports are written: a folder of the test's own, outside the vaults, so filesBelow()
    // lists nothing but output.
    QString out;
    // Starts at 0 in each test, because GoogleTest makes a new object per test, and is raised by
    // every enter(): the third visit uses data3.
    int visits = 0;
};

// Tests that loop over this expect the same behaviour from both kinds of vault. The files differ
// underneath: the info dialog reports v1 for the legacy fixture and v2 for the other.
const VaultKind kKinds[] = {VaultKind::legacy, VaultKind::v3};

// Four attempts in a row: a folder alone, a cancelled restore, a first restore, and a second one
// that meets the file written by the first.
TEST_F(ActionsTest, RestoreWritesToTheOriginalPathThenUnderANewNameAndCountsBadPathsAsFailed) {
    for (VaultKind kind : kKinds) {
        SCOPED_TRACE(int(kind));
        // Each kind has its own path because both rounds share one temporary folder. With a common
        // path the second kind would find photo.jpg already there and count a rename too early.
        // The parent folders do not exist yet, so the restore has to create them.
        const QString target = temp.path() + (kind == VaultKind::legacy ? "/gone/deep/photo.jpg"
                                                                        : "/v3/deep/photo.jpg");
        // Declared outside the callback because the id is known only once the item has been added,
        // and it is needed after enter() returns.
        QString photo;
        enter(kind, [&](FixtureVault& f) {
            photo = f.vault.addFile(f.vault.name(), target, makeJpeg(60, 40, 3));
        });
        // As the grid lists them: records whose descriptions have not been read yet.
        const CurDirEntry pic = listed(photo), sunset = listed(fixture->sunset),
                          trips = listed(fixture->trips);

        // A folder alone: only the hint.
        auto folderOnly = restoreVaultItems(frame, vaultFolder.get(), selection({trips}));
        const Box hint = answer(QStringLiteral("ok"));
        await(std::move(folderOnly));
        EXPECT_EQ(hint.title, "Hint");
        EXPECT_EQ(hint.message,
                  "Please select one or more files to restore (folders cannot be restored).");

        // Cancelled: nothing is written.
        auto cancelled = restoreVaultItems(frame, vaultFolder.get(), selection({pic}));
        click("restoreConfirmButton_cancel");
        await(std::move(cancelled));
        EXPECT_FALSE(QFileInfo::exists(target));

        // The folder is left out; a Windows path is not an absolute path here.
        vaultFolder->setSelectionMode(true);
        // Three entries are selected, but the folder is dropped before the question, which
        // therefore speaks of 2 files.
        auto first = restoreVaultItems(frame, vaultFolder.get(), selection({trips, pic, sunset}));
        auto* confirm = waitFor<QDialog>(QStringLiteral("restoreConfirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->findChild<QLabel*>("restoreConfirmTitle")->text(),
                  "Restore to original location");
        EXPECT_EQ(confirm->findChild<QLabel*>("restoreConfirmMessage")->text(),
                  "Restore 2 file(s) to their original path? A file that already exists will be "
                  "restored under a "
                  "new name (e.g. name_(1)).");
        QStringList lines;
        for (QLabel* line : confirm->findChildren<QLabel*>("restoreConfirmFile"))
            lines << line->text();
        // The original paths are shown as they were recorded, including the Windows one that is
        // going to fail.
        EXPECT_EQ(lines, QStringList({"• " + target, "• C:\\Pictures\\sunset.jpg"}));
        click("restoreConfirmButton_ok");
        const Box done = answer(QStringLiteral("ok"));
        await(std::move(first));
        EXPECT_EQ(done.title, "Completed");
        EXPECT_EQ(done.message, "Restored 1 file(s), 0 renamed to avoid overwriting, 1 failed.");
        EXPECT_FALSE(vaultFolder->selectionMode);

        // photo.jpg now exists at the target, so the same item has to take another name.
        auto second = restoreVaultItems(frame, vaultFolder.get(), selection({pic}));
        click("restoreConfirmButton_ok");
        // Renamed files are part of the restored ones, not an addition: one file was handled, and
        // it counts in both numbers.
        EXPECT_EQ(answer(QStringLiteral("ok")).message,
                  "Restored 1 file(s), 1 renamed to avoid overwriting, 0 failed.");
        await(std::move(second));
        const QString folder = QFileInfo(target).absolutePath();
        // The first file keeps its name and the second gets "_(1)" before the extension. An export
        // marks taken names differently, with "(1)" and no underscore.
        EXPECT_EQ(filesBelow(folder), QStringList({"photo.jpg", "photo_(1).jpg"}));
        EXPECT_EQ(readFile(target), plain(photo));
        EXPECT_EQ(readFile(folder + "/photo_(1).jpg"), plain(photo));
        // Closes the session before the next enter() replaces the fixture it was opened on.
        leave();
    }
}

// Goes through the three ways a delete can end: nothing selected, cancelled, confirmed. The result
// is true only for the last, so a caller can tell whether anything was deleted.
TEST_F(ActionsTest, DeleteAsksThenRemovesAFolderTreeAndItsRows) {
    enter(VaultKind::v3);
    // Taken while the item still exists, for the check that its folder has gone.
    const QString tripsPath = vault().itemPath(fixture->trips);

    // Nothing selected: the hint, and nothing ran.
    auto none = deleteVaultItems(frame, vaultFolder.get(), {});
    const Box hint = answer(QStringLiteral("ok"));
    EXPECT_FALSE(await(std::move(none)));
    EXPECT_EQ(hint.title, "To delete item(s)");
    EXPECT_EQ(hint.message,
              "Please right-click an item (or long press it) and select all the items you want to "
              "delete first.");

    auto cancelled = deleteVaultItems(frame, vaultFolder.get(), selection({listed(fixture->trips)}));
    const Box asked = answer(QStringLiteral("cancel"));
    EXPECT_FALSE(await(std::move(cancelled)));
    EXPECT_EQ(asked.title, "Please Confirm");
    EXPECT_EQ(
        asked.message,
        "Do you really want to delete those selected 1 file(s) or folder(s)? Please be aware that "
        "all deleted files will be gone forever, and deleting a folder will delete all files in "
        "it, recursively.");
    EXPECT_TRUE(QFileInfo(tripsPath).isDir());

    // Switched on so that the check below can see the finished delete switch it off.
    vaultFolder->setSelectionMode(true);
    auto confirmed = deleteVaultItems(frame, vaultFolder.get(), selection({listed(fixture->trips)}));
    answer(QStringLiteral("ok"));
    EXPECT_TRUE(await(std::move(confirmed)));
    auto* note = waitFor<QLabel>(QStringLiteral("snackBarText"));
    ASSERT_NE(note, nullptr);
    // Counts what was selected, not what was removed: the files and the subfolder inside Trips
    // went with it but are not mentioned. The space at the end belongs to the text.
    EXPECT_EQ(note->text(), "Successfully deleted 0 file(s) and 1 folder(s). ");
    EXPECT_FALSE(vaultFolder->selectionMode);
    EXPECT_FALSE(QFileInfo::exists(tripsPath));
    QStringList left;
    {
        // Reads the table directly because the listing shows the root alone; a row left over from
        // inside Trips would not be seen there. The enclosing block ends the query before the test
        // goes on.
        Query rows(session->persistence()->database(), "SELECT fileID FROM file_info");
        while (rows.next())
            left << rows.text(0);
    }
    // The query asks for no order, so both lists are sorted before they are compared.
    left.sort();
    QStringList kept{fixture->docs, fixture->letter, fixture->sunset, fixture->notes,
                     fixture->clip, fixture->garden, fixture->report};
    kept.sort();
    EXPECT_EQ(left, kept);
    // Seven rows remain but six are listed, as one of them lies inside a folder. The test does not
    // reload, so the delete itself must have refreshed the list.
    EXPECT_EQ(vaultFolder->curDirItems.size(), 6);
}

// Exports the same folder and file twice into one destination. The first round writes the original
// names, the second finds them taken and must add a number instead of overwriting.
TEST_F(ActionsTest, ExportRecreatesAFolderTreeUnderOriginalNamesAndAvoidsTakenNames) {
    for (VaultKind kind : kKinds) {
        SCOPED_TRACE(int(kind));
        enter(kind);
        const QString dest = out + (kind == VaultKind::legacy ? "/legacy" : "/v3");
        QDir().mkpath(dest);
        picker->answer = dest;
        const QStringList paths{vault().itemPath(fixture->trips),
                                vault().itemPath(fixture->sunset)};
        for (int round = 0; round < 2; ++round) {
            // Set again in each round, because closing the export screen ends selection mode.
            vaultFolder->setSelectionMode(true);
            auto exporting = decryptVaultItems(frame, vaultFolder.get(), paths);
            QWidget* screen = waitFor(QStringLiteral("decryptDialog"));
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->findChild<QLabel*>("appBarTitle")->text(), "Decrypt Selected Files");
            // The total is filled in after the screen appears, hence the wait. It counts files
            // only: wave, map and mountain from Trips, plus sunset.jpg, make 4.
            EXPECT_TRUE(QTest::qWaitFor([&] { return textOf("decryptTotal") == "4"; }, kHangGuardMs));
            EXPECT_EQ(textOf("decryptHandled"), "0");
            ASSERT_NE(find("decryptCancel"), nullptr);
            EXPECT_EQ(find("decryptBusy"), nullptr);
            click("decryptStart");
            ASSERT_NE(waitFor(QStringLiteral("decryptFinished")), nullptr);
            EXPECT_EQ(textOf("decryptHandled"), "4");
            // The selected paths are handled in order, with the whole Trips tree before
            // sunset.jpg, so that name is the last one shown.
            EXPECT_EQ(textOf("decryptCurrentItem"), "sunset.jpg");
            EXPECT_EQ(find<QProgressBar>("decryptTotalProgress")->value(), 4);
            // Compared with the bar's own maximum, so the check holds whatever scale the bar uses.
            EXPECT_EQ(find<QProgressBar>("decryptItemProgress")->value(),
                      find<QProgressBar>("decryptItemProgress")->maximum());
            EXPECT_TRUE(vaultFolder->selectionMode); // left only when the screen closes
            click("decryptFinished");
            await(std::move(exporting));
            EXPECT_EQ(find("decryptDialog"), nullptr);
            EXPECT_FALSE(vaultFolder->selectionMode);
        }
        EXPECT_EQ(picker->titles.last(),
                  "Please select the destination folder to save the decrypted files");
        EXPECT_EQ(picker->starts.last(), root);
        // Four files from two rounds make eight. Taken names are avoided file by file: the second
        // round goes into the existing Trips and Beach folders and does not create a second Trips.
        EXPECT_EQ(filesBelow(dest),
                  QStringList({"Trips/Beach/wave(1).jpg", "Trips/Beach/wave.jpg",
                               "Trips/map(1).txt", "Trips/map.txt", "Trips/mountain(1).jpg",
                               "Trips/mountain.jpg", "sunset(1).jpg", "sunset.jpg"}));
        // One file is checked from the first round and two from the second, so both the untouched
        // original and the numbered copy must hold the right bytes.
        EXPECT_EQ(readFile(dest + "/Trips/Beach/wave.jpg"), plain(fixture->wave));
        EXPECT_EQ(readFile(dest + "/Trips/map(1).txt"), plain(fixture->map));
        EXPECT_EQ(readFile(dest + "/sunset(1).jpg"), plain(fixture->sunset));
        leave();
    }
}

// Leaves by the cancel button and then by the back button, both before the start, and expects
// neither to write anything.
TEST_F(ActionsTest, TheExportScreenCanBeLeftBeforeItStartsAndShowsTheFirstItem) {
    enter(VaultKind::v3);
    picker->answer = out;
    const struct { const char* leaveBy; } cases[] = {{"decryptCancel"}, {"decryptBack"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaveBy);
        auto exporting = decryptVaultItems(
            frame, vaultFolder.get(), {vault().itemPath(fixture->garden), vault().itemPath(fixture->notes)});
        auto* thumbnail = waitFor<QLabel>(QStringLiteral("decryptThumbnail"));
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf("decryptTotal") == "2"; }, kHangGuardMs));
        EXPECT_FALSE(thumbnail->pixmap().isNull()); // garden's picture, before anything is written
        EXPECT_EQ(textOf("decryptCurrentItem"), "");
        click(c.leaveBy);
        await(std::move(exporting));
        EXPECT_EQ(find("decryptDialog"), nullptr);
    }
    EXPECT_TRUE(filesBelow(out).isEmpty());
}

// Uses one damaged and one good file in both orders. With the damaged one first, the user is asked
// whether to go on; with it last, nothing is left to decide and the failure is just reported.
TEST_F(ActionsTest, ADamagedItemShowsItsFormatErrorAndLeavesNoOutput) {
    const struct {
        VaultKind kind;
        qsizetype keep; // bytes of the garden file kept; < 0: cut 100 from the end
        const char* error;
    } cases[] = {
        {VaultKind::v3, -1, "truncated version-2 chunk"},
        {VaultKind::legacy, 10, "truncated vault file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        enter(c.kind);
        const QString bad = vault().itemPath(fixture->garden),
                      good = vault().itemPath(fixture->notes);
        const QByteArray bytes = readFile(bad);
        // A negative `keep` cuts the end off: a file of 1000 bytes would keep 900, so the start is
        // intact and reading fails later, inside a chunk. The other case keeps just the first 10
        // bytes.
        writeFile(bad, bytes.first(c.keep < 0 ? bytes.size() - 100 : c.keep));
        // Named after the error, so the output of one case cannot be mistaken for that of the
        // other.
        const QString dest = out + "/" + c.error;
        QDir().mkpath(dest);
        picker->answer = dest;

        // Answered no: the job stops, nothing is written.
        auto stopped = decryptVaultItems(frame, vaultFolder.get(), {bad, good});
        click("decryptStart");
        // While it asks, the job is under way and cannot be started again.
        ASSERT_NE(waitFor(QStringLiteral("msgBox")), nullptr);
        // The busy button stands in for the start button while the job runs, which is why
        // decryptStart must not be found.
        auto* busy = find<QPushButton>("decryptBusy");
        ASSERT_NE(busy, nullptr);
        EXPECT_FALSE(busy->isEnabled());
        EXPECT_EQ(busy->text(), "Decrypting, please do not quit.");
        EXPECT_EQ(find("decryptStart"), nullptr);
        const Box asked = answer(QStringLiteral("no"));
        EXPECT_EQ(asked.title, "Failed");
        EXPECT_EQ(
            asked.message,
            QStringLiteral("Failed to decrypt, error: 'garden.jpg: %1', do you want to continue?")
                .arg(c.error));
        ASSERT_NE(waitFor(QStringLiteral("decryptFinished")), nullptr);
        EXPECT_EQ(textOf("decryptHandled"), "0"); // attempted, never decrypted
        EXPECT_EQ(textOf("decryptFailed"), "1");
        // The good file came second and was never tried, so no further box may follow the answer.
        EXPECT_TRUE(noMessageBox());
        click("decryptFinished");
        await(std::move(stopped));
        // Covers both files: no partial output from the damaged one, and none from the good one
        // that was skipped.
        EXPECT_TRUE(filesBelow(dest).isEmpty());

        // The last item's failure is only reported.
        auto last = decryptVaultItems(frame, vaultFolder.get(), {good, bad});
        click("decryptStart");
        // The box offers "ok" here and not yes or no, and its message ends without the question.
        const Box reported = answer(QStringLiteral("ok"));
        EXPECT_EQ(reported.message,
                  QStringLiteral("Failed to decrypt, error: 'garden.jpg: %1'.").arg(c.error));
        ASSERT_NE(waitFor(QStringLiteral("decryptFinished")), nullptr);
        click("decryptFinished");
        await(std::move(last));
        EXPECT_EQ(filesBelow(dest), QStringList{"notes.txt"});
        leave();
    }
}

// In both cases garden.jpg fails first and the user goes on. Whether notes.txt then succeeds
// decides if the export ends as failed or as finished with a failure.
TEST_F(ActionsTest, TheExportScreenCountsFailuresApartAndEndsAsFailedWhenNothingWasWritten) {
    const struct {
        const char* name;
        bool notesDamaged;
        const char* decrypted;
        const char* failed;
        const char* summary;
        bool endsFailed;
    } cases[] = {
        {"every item fails", true, "0", "2",
         "2 item(s) could not be decrypted. First error: 'garden.jpg: truncated vault file'", true},
        {"one of two fails", false, "1", "1",
         "1 item(s) could not be decrypted. First error: 'garden.jpg: truncated vault file'",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter(VaultKind::v3);
        writeFile(vault().itemPath(fixture->garden), "short");
        // An empty file gives the same error text as the five bytes written over garden.jpg.
        if (c.notesDamaged) writeFile(vault().itemPath(fixture->notes), "");
        const QString dest = out + "/" + c.name;
        QDir().mkpath(dest);
        picker->answer = dest;

        auto exporting = decryptVaultItems(
            frame, vaultFolder.get(), {vault().itemPath(fixture->garden), vault().itemPath(fixture->notes)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf("decryptTotal") == "2"; }, kHangGuardMs));
        EXPECT_EQ(find("decryptFailed"), nullptr); // nothing has failed yet
        click("decryptStart");
        // garden.jpg is not the last item, so its failure asks whether to continue.
        answer(QStringLiteral("yes"));
        // A second box comes only when notes.txt is damaged too. As the last item it needs just an
        // "ok", and it has to be answered or the job would never finish.
        if (c.notesDamaged) {
            EXPECT_EQ(answer(QStringLiteral("ok")).message,
                      "Failed to decrypt, error: 'notes.txt: truncated vault file'.");
        }
        ASSERT_NE(waitFor(QStringLiteral("decryptFinished")), nullptr);
        // Decrypted and failed items are counted apart and add up to the total of 2: 0 and 2 in
        // the first case, 1 and 1 in the second.
        EXPECT_EQ(textOf("decryptHandled"), c.decrypted);
        EXPECT_EQ(textOf("decryptFailed"), c.failed);
        // The summary gives the number of failures but only the first error, so notes.txt is not
        // named even when it fails as well.
        EXPECT_EQ(textOf("decryptOutcome"), c.summary);
        EXPECT_EQ(textOf("decryptOutcomeTitle"), c.endsFailed ? "Failed" : "<none>");
        EXPECT_EQ(find<QPushButton>("decryptFinished")->text(),
                  c.endsFailed ? "OK" : "Finished, Return");
        // The bar follows the decrypted items, not the attempted ones: it stops at 0 or 1 although
        // both items were tried.
        EXPECT_EQ(find<QProgressBar>("decryptTotalProgress")->value(),
                  QByteArray(c.decrypted).toInt());
        click("decryptFinished");
        await(std::move(exporting));
        EXPECT_EQ(filesBelow(dest), c.endsFailed ? QStringList() : QStringList{"notes.txt"});
        leave();
    }
}

TEST_F(ActionsTest, LeavingTheExportScreenWhileItAsksStartsNothingFurther) {
    enter(VaultKind::v3);
    writeFile(vault().itemPath(fixture->garden), "short");
    picker->answer = out;
    auto exporting = decryptVaultItems(
        frame, vaultFolder.get(), {vault().itemPath(fixture->garden), vault().itemPath(fixture->notes)});
    click("decryptStart");
    ASSERT_NE(waitFor(QStringLiteral("msgBox")), nullptr);
    // Pressed while the question is still open. The export has to return without an answer to it,
    // or the await below would hang.
    click("decryptBack");
    await(std::move(exporting));
    EXPECT_EQ(find("decryptDialog"), nullptr);
    // A yes given after the screen went does not take the job further.
    answer(QStringLiteral("yes"));
    // Gives a job that wrongly went on time to write notes.txt before the folder is checked.
    QTest::qWait(100);
    EXPECT_TRUE(filesBelow(out).isEmpty());
}

TEST_F(ActionsTest, TheDestinationPickerDecidesWhetherTheExportOpens) {
    enter(VaultKind::v3);
    const QString permission =
        QStringLiteral("Cannot write to the folder you selected because of permission issue, "
                       "please select another folder and try "
                       "again");
    const struct {
        // No value stands for a cancelled picker. An empty path is treated the same way and ends
        // without a message, while the two root-like paths are refused with one.
        std::optional<QString> picked;
        QString message; // empty: nothing is shown
    } cases[] = {
        {std::nullopt, {}},
        {QString(), {}},
        {QStringLiteral("/"), permission},
        {QStringLiteral("\\"), permission},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked.value_or("<cancelled>").toStdString());
        picker->answer = c.picked;
        vaultFolder->setSelectionMode(true);
        auto exporting = decryptVaultItems(frame, vaultFolder.get(), {vault().itemPath(fixture->notes)});
        if (!c.message.isEmpty()) {
            const Box box = answer(QStringLiteral("ok"));
            EXPECT_EQ(box.title, "Failed");
            EXPECT_EQ(box.message, c.message);
        }
        await(std::move(exporting));
        EXPECT_TRUE(noMessageBox());
        EXPECT_EQ(find("decryptDialog"), nullptr);
        // The export never opened, so the selection stays as it was and the user can try again
        // with another folder.
        EXPECT_TRUE(vaultFolder->selectionMode);
    }
    // No items: the hint, and the picker is not shown.
    const qsizetype asked = picker->titles.size();
    auto none = decryptVaultItems(frame, vaultFolder.get(), {});
    const Box hint = answer(QStringLiteral("ok"));
    await(std::move(none));
    EXPECT_EQ(hint.title, "To decrypt item(s)");
    EXPECT_EQ(hint.message,
              "Please right-click an item (or long press it) and select all the items you want to "
              "decrypt first.");
    EXPECT_EQ(picker->titles.size(), asked);
}

// Builds a vault whose item names try to climb out of a folder, are absolute, or are not usable as
// file names. Every item must still be exported, and all of them inside the chosen folder.
TEST_F(ActionsTest, NamesFromTheDatabaseNeverLeadAnExportOutOfTheChosenFolder) {
    VaultBuilder hostile(defaultDataDir(), QStringLiteral("1+1"));
    QStringList paths;
    for (const char* name : {"../x", "/etc/y", "a/b", ".", ""})
        paths << hostile.itemPath(
            hostile.addFile(hostile.name(), QString::fromUtf8(name), QByteArray(name) + "!"));
    // The same for a folder: its own name points upwards, and so does the name of the file in it.
    const QString folder = hostile.addFolder(hostile.name(), QStringLiteral(".."));
    hostile.addFile(folder, QStringLiteral("../../z"), "z");
    paths << hostile.itemPath(folder);
    hostile.db().close();
    // The root is not listed here; the export works from the paths alone.
    open(hostile, QStringLiteral("1+1"));
    const QString chosen = out + "/chosen";
    QDir().mkpath(chosen);
    picker->answer = chosen;

    auto exporting = decryptVaultItems(frame, vaultFolder.get(), paths);
    click("decryptStart");
    ASSERT_NE(waitFor(QStringLiteral("decryptFinished")), nullptr);
    EXPECT_TRUE(noMessageBox());
    click("decryptFinished");
    await(std::move(exporting));
    // The destination lies one level below `out`, so a name that climbed a single step would leave
    // something beside "chosen". Hidden entries are included in the search.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"chosen"});
    // Five files from the root and one from the folder, so no name was dropped for being unusable.
    EXPECT_EQ(filesBelow(chosen).size(), 6);
    // Only the last part of a name is kept: "../x" becomes x, "/etc/y" becomes y, "a/b" becomes b.
    // Each file holds its own recorded name and "!", which shows that it is the right one.
    EXPECT_EQ(readFile(chosen + "/x"), "../x!");
    EXPECT_EQ(readFile(chosen + "/y"), "/etc/y!");
    EXPECT_EQ(readFile(chosen + "/b"), "a/b!");
}

// Checks which rows appear for each sort of item, for both kinds of vault and with the file read
// through two different sources. The source must make no difference to the rows.
TEST_F(ActionsTest, FileInfoShowsTheRowsThatApplyAndTheFileVersion) {
    enum class Source { disk, phone };
    for (VaultKind kind : kKinds) {
        for (Source source : {Source::disk, Source::phone}) {
            // The tens tell the kind of vault and the units the source: 0 for disk, 1 for phone.
            SCOPED_TRACE(int(kind) * 10 + int(source));
            QString flat, timeless, broken, tiny;
            enter(kind, [&](FixtureVault& f) {
                NewItem picture{QStringLiteral("/home/me/flat.jpg"), patternBytes(500, 1)};
                picture.type = FileType::pic;
                // Only one side of the picture is known, so the dialog must leave the dimensions
                // out instead of showing a zero.
                picture.picW = 0;
                picture.picH = 300;
                picture.thumbnail = QByteArray();
                flat = f.vault.add(f.vault.name(), picture);
                NewItem noTime{QStringLiteral("D:\\old.bin"), patternBytes(2048, 2)};
                // An item without a creation time must have no "Created" row.
                noTime.createTime = ItemTime();
                timeless = f.vault.add(f.vault.name(), noTime);
                broken = f.vault.addFile(f.vault.name(), QStringLiteral("/x/broken.bin"),
                                         patternBytes(900, 3));
                tiny = f.vault.addFile(f.vault.name(), QStringLiteral("/x/tiny.bin"), "t");
            });
            // Damaged after enter(), so the listing and the rows were made from the intact items;
            // only the look into the file finds no version and shows "-".
            writeFile(vault().itemPath(broken), patternBytes(900, 4)); // no header at all
            // The file now has 40 bytes at most, yet the dialog is expected to say "1 B": the size
            // comes from the item's record, not from the file on disk.
            writeFile(vault().itemPath(tiny), readFile(vault().itemPath(tiny)).first(40));
            if (source == Source::phone) session->_useFiles(std::make_shared<PhoneLikeFiles>(37));
            const QString v = kind == VaultKind::legacy ? "v1" : "v2";
            const QString created = "2024-03-05 14:07";
            using Rows = QList<std::pair<QString, QString>>;
            // Sizes turn to KB at 1024 bytes: 2048 bytes read "2.00 KB", while 900 stay "900 B".
            // Rows without a value are absent, not blank, so each case lists exactly the rows it
            // expects, in order.
            const struct {
                QString id;
                Rows rows;
            } cases[] = {
                {fixture->notes,
                 {{"Name", "notes.txt"},
                  {"Type", "File"},
                  {"Size", "2.93 KB"},
                  {"Created", created},
                  {"Encryption", v},
                  {"Original path", "C:\\Docs\\notes.txt"}}},
                {fixture->clip,
                 {{"Name", "clip.mp4"},
                  {"Type", "Video"},
                  {"Size", "68.4 KB"},
                  {"Created", created},
                  {"Duration", "01:15"},
                  {"Encryption", v},
                  {"Original path", "C:\\Videos\\clip.mp4"}}},
                {flat,
                 {{"Name", "flat.jpg"},
                  {"Type", "Image"},
                  {"Size", "500 B"},
                  {"Created", created},
                  {"Encryption", v},
                  {"Original path", "/home/me/flat.jpg"}}},
                {timeless,
                 {{"Name", "old.bin"},
                  {"Type", "File"},
                  {"Size", "2.00 KB"},
                  {"Encryption", v},
                  {"Original path", "D:\\old.bin"}}},
                {broken,
                 {{"Name", "broken.bin"},
                  {"Type", "File"},
                  {"Size", "900 B"},
                  {"Created", created},
                  {"Encryption", "-"},
                  {"Original path", "/x/broken.bin"}}},
                {tiny,
                 {{"Name", "tiny.bin"},
                  {"Type", "File"},
                  {"Size", "1 B"},
                  {"Created", created},
                  {"Encryption", "-"},
                  {"Original path", "/x/tiny.bin"}}},
            };
            for (const auto& c : cases) {
                auto showing = showFileInfoDialog(frame, vaultFolder.get(), listed(c.id));
                auto* dialog = waitFor<QDialog>(QStringLiteral("fileInfoDialog"));
                ASSERT_NE(dialog, nullptr);
                const QList<QLabel*> labels = dialog->findChildren<QLabel*>("fileInfoLabel");
                const QList<QLabel*> values = dialog->findChildren<QLabel*>("fileInfoValue");
                Rows rows;
                // Labels and values are paired by position. Should their numbers differ, the
                // shorter list ends the loop and the comparison below fails.
                for (qsizetype i = 0; i < std::min(labels.size(), values.size()); ++i)
                    rows.append({labels[i]->text(), values[i]->text()});
                EXPECT_EQ(rows, c.rows) << c.rows.first().second.toStdString();
                EXPECT_EQ(dialog->findChild<QLabel*>("fileInfoTitle")->text(), "File Info");
                click("fileInfoOk");
                await(std::move(showing));
            }
            // A picture with both sides has its dimensions.
            auto showing = showFileInfoDialog(frame, vaultFolder.get(), listed(fixture->sunset));
            auto* dialog = waitFor<QDialog>(QStringLiteral("fileInfoDialog"));
            ASSERT_NE(dialog, nullptr);
            const QList<QLabel*> values = dialog->findChildren<QLabel*>("fileInfoValue");
            // The six rows that a picture without both sides has, plus the dimensions in fifth
            // place, where a video has its duration.
            ASSERT_EQ(values.size(), 7);
            EXPECT_EQ(values[4]->text(), "640 × 480");
            click("fileInfoOk");
            await(std::move(showing));
            leave();
        }
    }
}

// Opens the viewer's menu in several situations, compares the offered entries, then picks one and
// checks both its effect and that the other effects did not happen.
TEST_F(ActionsTest, TheViewerMenuOffersWhatTheSourceAllowsAndRunsTheChoice) {
    // The object names of the menu entries, in the order in which they are shown.
    const QStringList writableRoot{"cut",     "fileInfo", "share", "decrypt",
                                   "restore", "delete",   "cancel"};
    QStringList writableFolder = writableRoot;
    // Offered first and only inside a folder, since an item at the root has no parent folder to be
    // the cover of.
    writableFolder.prepend("setAsCover");
    const QStringList readOnly{"fileInfo", "decrypt", "cancel"};
    const struct {
        const char* name;
        bool phone, inTrips;
        QStringList keys;
        // The object name of the entry to trigger; an empty one closes the menu without a choice.
        const char* choose;
    } cases[] = {
        {"cover in a folder", false, true, writableFolder, "setAsCover"},
        {"cut at the root", false, false, writableRoot, "cut"},
        {"delete at the root", false, false, writableRoot, "delete"},
        {"read-only", true, false, readOnly, "cancel"},
        {"dismissed", false, false, writableRoot, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter(VaultKind::v3);
        if (c.phone) session->_useFiles(std::make_shared<PhoneLikeFiles>(37));
        CurDirEntry item;
        if (c.inTrips) {
            // The reload replaces the listing of the root, so from here on listed() finds the
            // items of Trips.
            vaultFolder->curDir = vault().itemPath(fixture->trips);
            await(vaultFolder->reloadCurDir([](int, int) {}));
            item = listed(fixture->mountain);
        } else {
            item = listed(fixture->garden);
        }
        // Read from the database, as a listed entry may not have its description yet. It must not
        // be empty, or comparing it with the folder's cover below would prove nothing.
        const QByteArray thumbnail = entry(item->info->fileID)->info->thumbnail();
        ASSERT_FALSE(thumbnail.isEmpty());
        // A different item is selected beforehand, to show that cutting replaces the selection
        // with the viewed item instead of adding to it.
        vaultFolder->selectionMode = true;
        vaultFolder->selectedItems.insert(listed(c.inTrips ? fixture->map : fixture->notes));
        int coverSet = 0, gone = 0;
        auto menu = showViewerItemCtxMenu(
            frame, vaultFolder.get(), item, frame->mapToGlobal(QPoint(20, 20)), [&] { ++coverSet; }, [&] { ++gone; });
        auto* popup = waitFor<QMenu>(QStringLiteral("popupMenu"));
        ASSERT_NE(popup, nullptr);
        QStringList keys, texts;
        for (QAction* action : popup->actions())
            if (!action->isSeparator()) {
                keys << action->objectName();
                texts << action->text();
            }
        EXPECT_EQ(keys, c.keys);
        // The entry before the last is a separator, which sets "cancel" apart from the rest.
        EXPECT_EQ(popup->actions()[popup->actions().size() - 2]->isSeparator(), true);
        EXPECT_TRUE(texts.contains("Decrypt...") && texts.contains("File Info..."));
        const QString choose = QString::fromLatin1(c.choose);
        if (choose.isEmpty()) {
            popup->close();
        } else {
            auto* action = popup->findChild<QAction*>(choose);
            ASSERT_NE(action, nullptr);
            action->trigger();
        }
        // Deleting asks first, and the answer has to come before the menu is awaited.
        if (choose == "delete") {
            EXPECT_EQ(answer(QStringLiteral("ok")).title, "Please Confirm");
        }
        await(std::move(menu));

        // The folder's cover is its own stored thumbnail, so it has changed when it equals that of
        // the viewed item.
        const bool coverChanged =
            session->persistence()->loadItemInfo(fixture->trips, session->key())->thumbnail() == thumbnail;
        EXPECT_EQ(coverSet, choose == "setAsCover" ? 1 : 0);
        EXPECT_EQ(coverChanged, choose == "setAsCover");
        // Cut and delete both take the item away from the viewer, so each must report that once.
        EXPECT_EQ(gone, choose == "cut" || choose == "delete" ? 1 : 0);
        if (choose == "cut") {
            EXPECT_EQ(vaultFolder->pendingAction, CtxMenuAction::move);
            EXPECT_EQ(vaultFolder->selectedItems.values(), QList<CurDirEntry>{item});
            EXPECT_FALSE(vaultFolder->selectionMode);
        } else {
            EXPECT_EQ(vaultFolder->pendingAction, CtxMenuAction::na);
        }
        // A cut only marks the item for a later move; its file stays where it is, and only a
        // delete removes it.
        EXPECT_EQ(QFileInfo::exists(item->path), choose != "delete");
        EXPECT_TRUE(noMessageBox());
        leave();
    }
}

// Shares a folder, a good file, a file the other program refuses and a damaged one, and follows
// what each leaves in the share cache.
TEST_F(ActionsTest, ShareHandsTheDecryptedCopyOverAndReportsFailures) {
    for (VaultKind kind : kKinds) {
        SCOPED_TRACE(int(kind));
        enter(kind);
        // The recorder is made once per test, so what the previous kind of vault left in it is
        // cleared.
        sheet->paths.clear();
        sheet->contents.clear();
        sheet->failWith.clear();
        // Kept as text because the session no longer exists when the cache is checked for the last
        // time.
        const QString cache = session->path() + "/Temp/";

        // A folder is not shared.
        await(shareVaultItem(frame, vaultFolder.get(), listed(fixture->trips)));
        EXPECT_TRUE(sheet->paths.isEmpty());

        await(shareVaultItem(frame, vaultFolder.get(), listed(fixture->notes)));
        // The copy carries the item's original name, not its id.
        EXPECT_EQ(sheet->paths, QStringList{cache + "notes.txt"});
        ASSERT_EQ(sheet->contents.size(), 1);
        EXPECT_EQ(sheet->contents[0], plain(fixture->notes));
        EXPECT_TRUE(noMessageBox());
        // The other program may still be reading it.
        EXPECT_EQ(readFile(cache + "notes.txt"), plain(fixture->notes));

        // The hand-over fails: its text is shown, and that copy is not kept.
        sheet->failWith = QStringLiteral("no program could open report.pdf");
        auto refused = shareVaultItem(frame, vaultFolder.get(), listed(fixture->report));
        const Box box = answer(QStringLiteral("ok"));
        await(std::move(refused));
        EXPECT_EQ(box.title, "Failed");
        EXPECT_EQ(box.message, "no program could open report.pdf");
        // A copy that nobody took over is removed at once, unlike the one of notes.txt, which
        // stays.
        EXPECT_FALSE(QFileInfo::exists(cache + "report.pdf"));

        // A damaged file never reaches the other program.
        sheet->failWith.clear();
        writeFile(vault().itemPath(fixture->garden), "short");
        auto damaged = shareVaultItem(frame, vaultFolder.get(), listed(fixture->garden));
        const Box failed = answer(QStringLiteral("ok"));
        await(std::move(damaged));
        EXPECT_EQ(failed.title, "Failed");
        EXPECT_EQ(failed.message, "truncated vault file");
        // Two hand-overs in all: notes.txt and the refused report.pdf. The damaged garden.jpg
        // failed while being decrypted and added none.
        EXPECT_EQ(sheet->paths.size(), 2);
        EXPECT_EQ(filesBelow(cache), QStringList{"notes.txt"});

        // Leaving the vault (its session ends) takes the share cache with it.
        leave();
        EXPECT_FALSE(QFileInfo::exists(cache));
    }
}

} // namespace
} // namespace ombrel::test
