// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FileDamage.h"
#include "FixtureVault.h"
#include "PhoneLikeFiles.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/store/Database.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/vault/DecryptJob.h"
#include "core/vault/ItemActions.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Takes items out of a vault in several ways (export to a folder, restore to the original path, a
// copy for sharing) and deletes them, checking the files left on disk. Each vault is made with
// VaultBuilder, whose database is closed before enter() opens a session on the same files. Many
// tests run twice, reading from disk and through a stream, because the two paths can report
// different errors for the same damage. runExport() drives a DecryptJob to its end and records the
// failures it asks about or announces, and tests compare those with the job's counters and the
// output folder.
const QString kPassword = QStringLiteral("1+2\\times3");

// Chooses the route by which the vault's files are read; tests looping over both expect the same
// files to come out.
enum class Source { disk, streamed };

// Paths for one test below a directory that disappears with the object. dir comes first because
// the other two are derived from it. The out folder is not created here; tests make it when they
// need it.
struct Opened {
    QTemporaryDir dir;
    QString dataDir = dir.filePath("data");
    QString out = dir.filePath("out");
};

// The vault opened as the program opens it, read from this PC or streamed like a phone's.
std::shared_ptr<OpenVault> enter(const VaultBuilder& vault, Source source) {
    // A null file source stands for direct reading from disk.
    return openFixtureVault(vault, kPassword,
                            source == Source::disk ? nullptr : std::make_shared<PhoneLikeFiles>());
}

// Wraps a fixed answer as the task that askContinue has to return. The value is a parameter, so it
// lives in the coroutine's own frame and does not depend on the lambda that called it.
QCoro::Task<bool> answer(bool yes) {
    co_return yes;
}

// What one run reported. named keeps both sorts of failure in the order they came, while asked and
// failed tell which callback delivered them.
struct Exported {
    std::shared_ptr<DecryptJob> job;
    QStringList asked;  // errors the job asked about
    QStringList failed; // the last item's failure
    QStringList named;  // both, as "name: error"
};

// Runs a job over the items and gives the same answer to each question whether to go on after a
// failure.
Exported runExport(const OpenVault& session, const QStringList& items, const QString& destination,
                   bool continueAfterFailure = true) {
    Exported run;
    run.job =
        std::make_shared<DecryptJob>(items, destination, VaultSource::of(session), session.key());
    // Called for a failure after which there is more to do; the answer decides whether the job
    // goes on.
    run.job->askContinue = [&run, continueAfterFailure](DecryptResult failure) {
        run.asked << failure.error;
        run.named << failure.described();
        return answer(continueAfterFailure);
    };
    // After the last item there is nothing left to continue with, so its failure is announced here
    // and no question is asked.
    run.job->onLastItemFailed = [&run](DecryptResult failure) {
        run.failed << failure.error;
        run.named << failure.described();
    };
    await(run.job->prepare());
    await(run.job->decryptSelectedItems());
    // Holds for runs ended by a "no" too: finished means that the job is over, not that the items
    // succeeded.
    EXPECT_EQ(run.job->status, DecryptStatus::finished);
    return run;
}

// The format number goes with the kind of vault in the table below: 2 for v3, 1 for legacy.
struct VaultCase {
    VaultKind kind;
    int format;
    Source source;
};

const VaultCase kVaultCases[] = {
    {VaultKind::v3, 2, Source::disk},
    {VaultKind::v3, 2, Source::streamed},
    {VaultKind::legacy, 1, Source::disk},
    {VaultKind::legacy, 1, Source::streamed},
};

} // namespace

// Export and restore pick free names differently. Export puts "(n)" before the last dot and counts
// up; restore puts "_(n)" there and treats a name starting with its only dot as having no
// extension.
TEST(ExportNames, FreeNamesFollowTheirOwnRules) {
    QTemporaryDir dir;
    // These names exist before the search begins. As a.jpg and a(1).jpg are both taken, export has
    // to reach a(2).jpg, while a_(1).jpg is still free for restore.
    for (const char* name : {"a.jpg", "a(1).jpg", "notes", ".profile", "x_(1)", "b.tar.gz"})
        writeFile(dir.filePath(name), "taken");
    QDir(dir.path()).mkdir("folder.png");
    const struct {
        QString name, exported, restored;
    } cases[] = {
        {"a.jpg", "a(2).jpg", "a_(1).jpg"},
        {"notes", "notes(1)", "notes_(1)"},
        {".profile", "(1).profile", ".profile_(1)"},
        {"b.tar.gz", "b.tar(1).gz", "b.tar_(1).gz"},
        {"free.txt", "free.txt", "free.txt"},
        // A folder of the name is not written over either.
        {"folder.png", "folder(1).png", "folder_(1).png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(detail::freeExportPath(dir.path(), c.name), dir.filePath(c.exported));
        EXPECT_EQ(detail::uniqueRestorePath(dir.filePath(c.name)), dir.filePath(c.restored));
    }
    EXPECT_EQ(detail::uniqueRestorePath(dir.filePath("x")), dir.filePath("x"));
    // A number already in the name is not raised but treated as part of it, so a second suffix is
    // added behind the first.
    EXPECT_EQ(detail::uniqueRestorePath(dir.filePath("x_(1)")), dir.filePath("x_(1)_(1)"));
}

// Exports a nested tree and a loose file twice into the same folder, for both vault kinds and both
// sources. Folders are merged the second time, and files get a free name instead of replacing the
// first copy.
TEST(Export, AFolderTreeIsRecreatedWithOriginalNamesAndMergedOnASecondExport) {
    for (const VaultCase& c : kVaultCases) {
        // Packs both values into one number for the failure message: a streamed legacy vault shows
        // as 1 * 10 + 1 = 11.
        SCOPED_TRACE(int(c.source) * 10 + c.format);
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword, c.kind, c.format);
        // Two full MiB and 5 bytes more, so the content does not fit in two pieces of 1 MiB and a
        // short last one has to be handled.
        const QByteArray big = patternBytes(1048576 * 2 + 5, 3), small = patternBytes(100, 4);
        const QString trip = vault.addFolder(vault.name(), "Trip");
        vault.addFile(trip, "/sdcard/DCIM/a.jpg", big);
        // An original path in Windows style: the name has to be cut at the backslash, giving
        // "notes", though a backslash is an ordinary character in a Linux file name.
        vault.addFile(trip, "C:\\Users\\me\\notes", small);
        const QString day = vault.addFolder(trip, "Day 1");
        vault.addFile(day, "/sdcard/.profile", "p");
        // A file of no bytes must still appear in the output, with size 0, and not be skipped or
        // taken for damaged.
        const QString empty = vault.addFile(day, "/sdcard/empty.txt", "");
        const QString loose = vault.addFile(vault.name(), "/sdcard/loose.bin", small);
        vault.db().close();
        const std::shared_ptr<OpenVault> session = enter(vault, c.source);
        QDir().mkpath(o.out);

        const QStringList items{vault.itemPath(trip), vault.itemPath(loose)};
        for (int round = 0; round < 2; ++round) {
            Exported run = runExport(*session, items, o.out);
            // Counts files only: a.jpg, notes, .profile, empty.txt and loose.bin. The folders Trip
            // and Day 1 are not part of the total.
            EXPECT_EQ(run.job->total, 5);
            EXPECT_EQ(run.job->handled, 5);
            EXPECT_TRUE(run.asked.isEmpty()) << run.asked.join("; ").toStdString();
            EXPECT_TRUE(run.failed.isEmpty());
            ASSERT_TRUE(run.job->firstItem.has_value());
            // The first item is the folder as chosen, not the first file inside it.
            EXPECT_EQ(run.job->firstItem->origPath(), "Trip");
            EXPECT_EQ(run.job->current.fileID.isEmpty(), false);
        }
        // Five files from two rounds make ten. "(1).profile" follows the export rule: the last dot
        // comes first in the name, so the number lands before it.
        EXPECT_EQ(filesBelow(o.out), QStringList({"Trip/Day 1/(1).profile", "Trip/Day 1/.profile",
                                                  "Trip/Day 1/empty(1).txt", "Trip/Day 1/empty.txt",
                                                  "Trip/a(1).jpg", "Trip/a.jpg", "Trip/notes",
                                                  "Trip/notes(1)", "loose(1).bin", "loose.bin"}));
        EXPECT_EQ(readFile(o.out + "/Trip/a(1).jpg"), big);
        EXPECT_EQ(readFile(o.out + "/Trip/notes"), small);
        EXPECT_EQ(readFile(o.out + "/Trip/Day 1/.profile"), "p");
        EXPECT_EQ(QFileInfo(o.out + "/Trip/Day 1/empty.txt").size(), 0);
        EXPECT_EQ(readFile(o.out + "/loose(1).bin"), small);
        Q_UNUSED(empty);
        session->close();
    }
}

// Checks two things at once: progress callbacks come on the thread that started the export, and
// that thread's event loop keeps running in the meantime.
TEST(Export, ProgressArrivesOnTheUiThreadWhileItStaysResponsive) {
    for (Source source : {Source::disk, Source::streamed}) {
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword);
        // Eight MiB and 3 bytes fill eight records and start a ninth, enough for several reports
        // and for the timer to run in between.
        const QByteArray content = patternBytes(8 * 1048576 + 3, 8);
        const QString id = vault.addFile(vault.name(), "/x/big.bin", content);
        vault.db().close();
        const std::shared_ptr<OpenVault> session = enter(vault, source);
        QDir().mkpath(o.out);

        // A 0 ms timer ticks whenever the UI thread's event loop gets to run.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(0);
        QList<double> seen;
        const Qt::HANDLE ui = QThread::currentThreadId();
        bool offThread = false;
        ProgressFn progress = [&](double f) {
            seen << f;
            // Once set, the flag stays set, so a single call on a wrong thread is enough to fail
            // the test.
            offThread = offThread || QThread::currentThreadId() != ui;
        };
        const DecryptResult result =
            await(decryptAndWrite(vault.itemPath(id), o.out + "/big.bin", session->key(), progress,
                                  VaultSource::of(*session)));
        ticker.stop();
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(readFile(o.out + "/big.bin"), content);
        EXPECT_FALSE(offThread);
        ASSERT_GE(seen.size(), 8); // at least one per 1 MiB record
        // Progress must not go backwards, and the next check wants it to end at exactly 1.0, the
        // three bytes of the last record included.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_DOUBLE_EQ(seen.last(), 1.0);
        EXPECT_GT(ticks, 0);
        session->close();
    }
}

// Stops a job from inside a folder and checks that the stop reaches the top level as well: the
// folder's other files and the loose file after it are not started.
TEST(Export, AStoppedJobFinishesTheFileUnderWayAndStartsNoOther) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString folder = vault.addFolder(vault.name(), "F");
    QStringList items;
    for (int i = 0; i < 3; ++i)
        vault.addFile(folder, QStringLiteral("/x/f%1.bin").arg(i), "f");
    const QString loose = vault.addFile(vault.name(), "/x/loose.bin", "l");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    QDir().mkpath(o.out);
    auto job =
        std::make_shared<DecryptJob>(QStringList{vault.itemPath(folder), vault.itemPath(loose)},
                                     o.out, VaultSource::of(*session), session->key());
    // The callback holds a plain pointer because the job owns the callback; a shared pointer here
    // would make the job keep itself alive. The local job variable outlives the awaited run.
    job->onChanged = [raw = job.get()] {
        if (raw->handled == 1) raw->stop();
    };
    // Started without prepare(), unlike in runExport(); the job runs through its items without it.
    await(job->decryptSelectedItems());
    EXPECT_EQ(job->status, DecryptStatus::finished);
    EXPECT_EQ(job->handled, 1);
    EXPECT_EQ(filesBelow(o.out).size(), 1);
    session->close();
}

// Damages one of two files in various ways and exports the pair three times into the same folder,
// changing the order and the answer. The error has to name the damage, and the bad file must leave
// no output.
TEST(Export, ADamagedItemFailsWithItsFormatErrorAndLeavesNoOutput) {
    const struct {
        VaultCase vault;
        // Cutting 100 bytes leaves a broken end. Cutting 1 << 20 bytes is more than the file of
        // about 300,000 bytes has, and then the lower bound of 10 bytes applies.
        qint64 cut; // bytes cut from the end of the file; -1: not a vault file at all
        // The same cut can be worded differently by the two routes: the disk reader reports a
        // truncated chunk, the stream a truncated file.
        const char* error;
    } cases[] = {
        {{VaultKind::v3, 2, Source::disk}, 100, "truncated version-2 chunk"},
        {{VaultKind::v3, 2, Source::streamed}, 100, "truncated vault file"},
        {{VaultKind::v3, 2, Source::disk}, -1, "not a Ombrel vault file"},
        {{VaultKind::v3, 2, Source::streamed}, -1, "not a Ombrel vault file"},
        {{VaultKind::v3, 2, Source::disk},
         1 << 20,
         "truncated vault file"}, // shorter than a header
        // A cut AES piece: its last byte (0xAA) is no valid padding.
        {{VaultKind::legacy, 1, Source::disk}, 100, "invalid padding in AES data"},
        {{VaultKind::legacy, 1, Source::streamed}, 100, "invalid padding in AES data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.error) +
                     (c.vault.source == Source::disk ? " disk" : " streamed"));
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword, c.vault.kind, c.vault.format);
        // Filled with 0xAA, which is 170, so that a cut piece ends in a byte no AES padding can
        // have: with blocks of 16 bytes the padding value lies between 1 and 16.
        const QString bad =
            vault.addFile(vault.name(), "/sdcard/bad.jpg", QByteArray(300000, char(0xAA)));
        const QString good = vault.addFile(vault.name(), "/sdcard/good.jpg", patternBytes(1000, 6));
        vault.db().close();
        const QString badPath = vault.itemPath(bad);
        const QByteArray bytes = readFile(badPath);
        if (c.cut < 0)
            writeFile(badPath, patternBytes(bytes.size(), 9));
        else
            writeFile(badPath, bytes.first(std::max<qint64>(10, bytes.size() - c.cut)));
        const std::shared_ptr<OpenVault> session = enter(vault, c.vault.source);
        QDir().mkpath(o.out);

        // Answered yes: the next item is written. Last: only reported. No: stops.
        Exported yes = runExport(*session, {badPath, vault.itemPath(good)}, o.out, true);
        // The bad file comes first here, so there is a next item and the job asks; told to go on,
        // it writes good.jpg.
        EXPECT_EQ(yes.asked, QStringList{c.error});
        EXPECT_EQ(filesBelow(o.out), QStringList{"good.jpg"});
        // The order is reversed: the bad file is last, so it is announced without a question.
        // good.jpg exists already, and this run adds good(1).jpg.
        Exported last = runExport(*session, {vault.itemPath(good), badPath}, o.out, true);
        EXPECT_TRUE(last.asked.isEmpty());
        EXPECT_EQ(last.failed, QStringList{c.error});
        Exported no = runExport(*session, {badPath, vault.itemPath(good)}, o.out, false);
        EXPECT_EQ(no.job->handled, 1);
        // The two copies come from the two runs before. The run answered with "no" stopped at the
        // bad file and added no third.
        EXPECT_EQ(filesBelow(o.out), QStringList({"good(1).jpg", "good.jpg"}));
        session->close();
    }
}

// Mixes good and bad files at the top and inside a folder, then checks that the counters tell them
// apart and that each failure carries the name of its file.
TEST(Export, FailedItemsAreCountedAndNamedApartFromTheDecryptedOnes) {
    const struct {
        Source source;
        const char* flipped; // the errors of a flipped byte and of a cut file
        const char* cut;
    } cases[] = {
        {Source::disk, "message authentication failed", "truncated version-2 chunk"},
        {Source::streamed, "message authentication failed", "truncated vault file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.source));
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword);
        const QString first = vault.addFile(vault.name(), "/x/first.bin", "1");
        const QString bad = vault.addFile(vault.name(), "/x/bad.bin", patternBytes(5000, 1));
        const QString folder = vault.addFolder(vault.name(), "F");
        vault.addFile(folder, "/x/inner.bin", "2");
        const QString cut = vault.addFile(folder, "/x/cut.bin", patternBytes(5000, 2));
        const QString last = vault.addFile(vault.name(), "/x/last.bin", "3");
        vault.db().close();
        // Relies on the order of kV2Damages: entry 1 flips a byte and entry 0 cuts the file, as
        // the expected errors show. Reordering that table would break these expectations.
        kV2Damages[1].apply(vault.itemPath(bad));
        kV2Damages[0].apply(vault.itemPath(cut));
        const std::shared_ptr<OpenVault> session = enter(vault, c.source);
        QDir().mkpath(o.out);

        Exported run = runExport(*session,
                                 {vault.itemPath(first), vault.itemPath(bad),
                                  vault.itemPath(folder), vault.itemPath(last)},
                                 o.out);
        // The failure inside the folder is named after the file, cut.bin, not after the folder F.
        EXPECT_EQ(run.named, QStringList({QStringLiteral("bad.bin: ") + c.flipped,
                                          QStringLiteral("cut.bin: ") + c.cut}));
        // The five handled files split into three decrypted (first, inner, last) and two failed
        // (bad, cut).
        EXPECT_EQ(run.job->handled, 5);
        EXPECT_EQ(run.job->decrypted, 3);
        EXPECT_EQ(run.job->failed, 2);
        // value(0) gives an empty string for an empty list, so a run without failures fails this
        // comparison instead of reading past the end.
        EXPECT_EQ(run.job->firstFailure, run.named.value(0));
        EXPECT_EQ(filesBelow(o.out), QStringList({"F/inner.bin", "first.bin", "last.bin"}));
        session->close();
    }
}

namespace {

// A source whose device goes away during the second file it is read: that file
// breaks off after its first piece, and every call after fails.
class VanishingFiles final : public VaultFiles {
public:
    QCoro::Task<QList<VaultDirEntry>> list(QString path) override {
        check();
        co_return DiskVaultFiles::listNow(path);
    }
    // Hands out a file in at most two pieces, the first of up to 100 bytes. On the second read the
    // device goes away between them: the consumer has already received real data when the
    // exception comes.
    QCoro::AsyncGenerator<QByteArray> read(QString path) override {
        check();
        const QByteArray all = readFile(path);
        const bool breaksOff = ++_reads == 2;
        // first() must not be asked for more bytes than there are, so a file under 100 bytes is
        // given whole and no second piece follows.
        co_yield all.first(std::min<qsizetype>(100, all.size()));
        // Runs when the consumer asks for the next piece. The check after it then throws, and so
        // does each later call that checks.
        if (breaksOff) _gone = true;
        check();
        if (all.size() > 100) co_yield all.sliced(100);
    }
    QCoro::Task<QByteArray> readAll(QString path) override {
        check();
        co_return readFile(path);
    }
    QCoro::Task<bool> isDir(QString path) override {
        check();
        co_return QFileInfo(path).isDir();
    }
    // The database is opened by the ordinary disk reader before anything goes away. The session
    // can therefore still look up names such as c.bin when the files are no longer readable.
    QCoro::Task<std::shared_ptr<Persistence>>
    openDatabase(QString vaultPath, DatabaseCopyProgress onProgress) override {
        check();
        std::shared_ptr<Persistence> db =
            co_await DiskVaultFiles::instance()->openDatabase(vaultPath, onProgress);
        co_return db;
    }
    // Does not check, so a session can still be closed after the device has gone.
    QCoro::Task<void> close() override { co_return; }

private:
    // Throws before a call does any work once the device is gone; its text is what the test
    // expects to find in the reports.
    void check() const {
        if (_gone) throw FileSystemError(QStringLiteral("the phone was disconnected"), {});
    }
    // Counts calls of read() alone; readAll() and list() do not bring the loss nearer.
    int _reads = 0;
    bool _gone = false;
};

} // namespace

// a.bin is the first read and succeeds, b.bin is the second and breaks off, and c.bin fails at its
// start. The job still goes through the whole list, as each failure is answered with "go on".
TEST(Export, ASourceThatGoesAwayFailsEachItemFromThenOnWithItsReadError) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    QStringList items;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        items << vault.itemPath(
            vault.addFile(vault.name(), QStringLiteral("/x/") + name, patternBytes(3000, 5)));
    vault.db().close();
    const std::shared_ptr<OpenVault> session =
        openFixtureVault(vault, kPassword, std::make_shared<VanishingFiles>());
    QDir().mkpath(o.out);

    Exported run = runExport(*session, items, o.out);
    EXPECT_EQ(run.named, QStringList({"b.bin: the phone was disconnected",
                                      "c.bin: the phone was disconnected"}));
    EXPECT_EQ(run.job->handled, 3);
    EXPECT_EQ(run.job->decrypted, 1);
    EXPECT_EQ(run.job->failed, 2);
    EXPECT_EQ(filesBelow(o.out), QStringList{"a.bin"}); // no part file of b either
    session->close();
}

// A name may have at most NAME_MAX bytes, 255 on Linux, and these have one more. Both the folder
// and the file are refused with their names, and the item after them is still written.
TEST(Export, AFolderBeyondThePathLimitIsRefusedBeforeAnythingIsMade) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString folder = vault.addFolder(vault.name(), QString(NAME_MAX + 1, u'd'));
    // Lies in the refused folder and is not counted by itself: the folder fails as one item, so
    // the run has two failures and not three.
    vault.addFile(folder, "/x/in.bin", "in");
    const QString file = vault.addFile(vault.name(), QString(NAME_MAX + 1, u'f'), "f");
    const QString fits = vault.addFile(vault.name(), "/x/fits.bin", "fits");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    QDir().mkpath(o.out);

    Exported run = runExport(
        *session, {vault.itemPath(folder), vault.itemPath(file), vault.itemPath(fits)}, o.out);
    EXPECT_EQ(run.named, QStringList({QString(NAME_MAX + 1, u'd') + ": path too long",
                                      QString(NAME_MAX + 1, u'f') + ": path too long"}));
    EXPECT_EQ(run.job->decrypted, 1);
    EXPECT_EQ(run.job->failed, 2);
    EXPECT_EQ(filesBelow(o.out), QStringList{"fits.bin"});
    session->close();
}

// A "no" inside a folder ends that folder, which then counts as a failed item at the top, where
// the question comes again for the same error. A second "no" keeps after.bin from being written.
TEST(Export, AFailureInsideAFolderIsAskedThereAndAgainAtTheTop) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString folder = vault.addFolder(vault.name(), "F");
    const QString bad = vault.addFile(folder, "/x/bad.bin", patternBytes(5000));
    const QString after = vault.addFile(vault.name(), "/x/after.bin", "a");
    vault.db().close();
    // Five bytes are fewer than a vault file's header, so the file fails before any content is
    // decrypted.
    writeFile(vault.itemPath(bad), "short");
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    QDir().mkpath(o.out);
    Exported no =
        runExport(*session, {vault.itemPath(folder), vault.itemPath(after)}, o.out, false);
    EXPECT_EQ(no.asked, QStringList({"truncated vault file", "truncated vault file"}));
    EXPECT_TRUE(filesBelow(o.out).isEmpty());
    // The folder had already been created when its file failed, and it stays behind empty.
    EXPECT_TRUE(QFileInfo(o.out + "/F").isDir());
    session->close();
}

// Destination and source are the same directory, so the new Trip folder appears inside the one
// being read. A walk that picked up its own output would go on copying copies; one handled file
// shows that it does not.
TEST(Export, AFolderExportedIntoItsOwnVaultFolderIsCopiedOnce) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString trip = vault.addFolder(vault.name(), "Trip");
    const QString id = vault.addFile(trip, "/x/a.jpg", "a");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    Exported run = runExport(*session, {vault.itemPath(trip)}, vault.itemPath(trip));
    EXPECT_EQ(run.job->handled, 1);
    // The encrypted original, stored under its ID, stays beside the exported copy. The list is
    // sorted because the ID's place relative to "Trip" is not known in advance.
    QStringList expected{"Trip/a.jpg", id};
    expected.sort();
    EXPECT_EQ(filesBelow(vault.itemPath(trip)), expected);
    session->close();
}

// Original names come from the database and may hold anything, such as "..", absolute paths or
// nothing at all. Each item has to end up below the chosen folder under a usable name.
TEST(Export, NamesFromTheDatabaseNeverLeaveTheChosenFolder) {
    for (Source source : {Source::disk, Source::streamed}) {
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword);
        QStringList items;
        // The content is the name plus "!", so even the item with the empty name has a byte to
        // export.
        for (const char* name : {"../x", "/etc/y", "a/b", ".", "", "..", "..\\z"})
            items << vault.itemPath(vault.addFile(vault.name(), name, QByteArray(name) + "!"));
        for (const char* name : {"..", "../up", "/"}) {
            const QString folder = vault.addFolder(vault.name(), name);
            // Puts an awkward name inside an awkward folder, so that a folder and its file cannot
            // climb up together.
            vault.addFile(folder, "..", "inner");
            items << vault.itemPath(folder);
        }
        vault.db().close();
        const std::shared_ptr<OpenVault> session = enter(vault, source);
        // One level below out, so that something escaping by ".." lands in out, where the listing
        // below would show it.
        const QString chosen = o.out + "/chosen";
        QDir().mkpath(chosen);

        Exported run = runExport(*session, items, chosen);
        EXPECT_TRUE(run.asked.isEmpty()) << run.asked.join("; ").toStdString();
        // Seven files at the top plus one in each of the three folders.
        EXPECT_EQ(run.job->handled, 10);
        // Nothing beside the chosen folder, and every item inside it.
        EXPECT_EQ(QDir(o.out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"chosen"});
        EXPECT_EQ(filesBelow(chosen).size(), 10);
        // Only the last part of a path is used: "../x" gives x, "/etc/y" gives y, "a/b" gives b,
        // and the folder "../up" gives up.
        EXPECT_TRUE(QFileInfo(chosen + "/x").isFile());
        EXPECT_TRUE(QFileInfo(chosen + "/y").isFile());
        EXPECT_TRUE(QFileInfo(chosen + "/b").isFile());
        EXPECT_TRUE(QFileInfo(chosen + "/up").isDir());
        session->close();
    }
}

// Tells a destination that cannot be written from an item that cannot be read: outputRefused is
// set for the former, for single files and for folders.
TEST(Export, AnOutputThatCannotBeCreatedIsReportedAsRefused) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString id = vault.addFile(vault.name(), "/x/a.bin", "abc");
    const QString folder = vault.addFolder(vault.name(), "F");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    // An ordinary file used as the destination: nothing can be created below it, whatever the
    // permissions. The second destination fails because its parent does not exist.
    writeFile(o.dir.filePath("plain"), "not a folder");
    for (const QString& destination : {o.dir.filePath("plain"), o.dir.filePath("missing/deeper")}) {
        // The item list is empty because decryptFile() and decryptFolder() are called directly,
        // without the job's own loop.
        auto job = std::make_shared<DecryptJob>(QStringList{}, destination,
                                                VaultSource::of(*session), session->key());
        const DecryptResult file = await(job->decryptFile(vault.itemPath(id), destination));
        EXPECT_FALSE(file.ok);
        EXPECT_TRUE(file.outputRefused) << file.error.toStdString();
    }
    auto job = std::make_shared<DecryptJob>(QStringList{}, o.dir.filePath("plain"),
                                            VaultSource::of(*session), session->key());
    const DecryptResult tree =
        await(job->decryptFolder(vault.itemPath(folder), o.dir.filePath("plain")));
    EXPECT_FALSE(tree.ok);
    EXPECT_TRUE(tree.outputRefused);

    // The roots, in either spelling, and a folder that does not exist are turned down, while an
    // existing temporary folder is accepted.
    for (const char* refused : {"/", "\\", "//", "/no/such/folder"})
        EXPECT_TRUE(exportDestinationRefused(refused));
    EXPECT_FALSE(exportDestinationRefused(o.dir.path()));
    session->close();
}

// Restores one file twice to its original path and tries three paths that cannot be used: a
// relative one, an empty one and one ending in "..".
TEST(Restore, TwiceGivesANewNameAndBadOriginalPathsFail) {
    for (Source source : {Source::disk, Source::streamed}) {
        Opened o;
        VaultBuilder vault(o.dataDir, kPassword);
        const QString target = o.dir.filePath("restored/deep/pic.jpg");
        const QByteArray content = patternBytes(70000, 7);
        auto entry = [&](const QString& name, const QByteArray& bytes) {
            const QString id = vault.addFile(vault.name(), name, bytes);
            auto e = std::make_shared<CurDirFileInfo>();
            e->path = vault.itemPath(id);
            // Left blank for now: the record can be read only through a session, which opens after
            // the builder's database has been closed.
            e->info = std::make_shared<EncFileInfo>();
            return std::pair{e, id};
        };
        auto [pic, picId] = entry(target, content);
        auto [rel, relId] = entry("relative/r.txt", "r");
        auto [none, noneId] = entry("", "n");
        auto [dots, dotsId] = entry(o.dir.filePath(".."), "d");
        vault.db().close();
        const std::shared_ptr<OpenVault> session = enter(vault, source);
        const QList<std::pair<CurDirEntry, QString>> all{
            {pic, picId}, {rel, relId}, {none, noneId}, {dots, dotsId}};
        // Fills the blank records in place, so the entries passed to the restore below carry their
        // original paths.
        for (const auto& [e, id] : all)
            *e->info = *session->persistence()->loadItemInfo(id, session->key());

        const QString cwd = QDir::currentPath();
        QDir().mkpath(o.dir.filePath("cwd"));
        // Moves the process into an empty folder, so that a relative path restored by mistake
        // would land there and show up in the check below. The old directory is set back before
        // the expectations, as it applies to the whole process.
        QDir::setCurrent(o.dir.filePath("cwd"));
        const RestoreCounts first = await(restoreVaultFiles(
            restorableFiles({pic, rel, none, dots}), VaultSource::of(*session), session->key()));
        const RestoreCounts second =
            await(restoreVaultFiles({pic}, VaultSource::of(*session), session->key()));
        QDir::setCurrent(cwd);

        EXPECT_EQ(first.restored, 1);
        EXPECT_EQ(first.renamed, 0);
        EXPECT_EQ(first.failed, 3);
        // The renamed file counts as restored as well: renamed tells how many of the restored ones
        // got another name.
        EXPECT_EQ(second.restored, 1);
        EXPECT_EQ(second.renamed, 1);
        EXPECT_EQ(second.failed, 0);
        EXPECT_EQ(readFile(target), content);
        EXPECT_EQ(readFile(o.dir.filePath("restored/deep/pic_(1).jpg")), content);
        EXPECT_TRUE(filesBelow(o.dir.filePath("cwd")).isEmpty());
        EXPECT_EQ(filesBelow(o.dir.filePath("restored")),
                  QStringList({"deep/pic.jpg", "deep/pic_(1).jpg"}));
        session->close();
    }
}

// Folders and null entries are dropped, and the file remains. The entries here have no record, so
// the choice has to rest on isDir alone.
TEST(Restore, OnlyFilesAreRestorable) {
    auto folder = std::make_shared<CurDirFileInfo>();
    folder->isDir = true;
    auto file = std::make_shared<CurDirFileInfo>();
    EXPECT_TRUE(restorableFiles({folder}).isEmpty());
    EXPECT_EQ(restorableFiles({folder, file, nullptr}), QList<CurDirEntry>{file});
}

// Deletes a folder with a subfolder and a single file through the model, then checks disk, model
// and database. The rows of nested items must go as well, or they would be left without files.
TEST(Delete, AFolderGoesWithItsTreeAndEveryRowBelowIt) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString folder = vault.addFolder(vault.name(), "F");
    vault.addFile(folder, "/x/a.jpg", "a");
    const QString sub = vault.addFolder(folder, "G");
    vault.addFile(sub, "/x/b.jpg", "b");
    const QString kept = vault.addFile(vault.name(), "/x/kept.jpg", "k");
    const QString file = vault.addFile(vault.name(), "/x/gone.jpg", "g");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    VaultFolderModel shown(session);
    await(shown.reloadCurDir([](int, int) {}));
    ASSERT_EQ(shown.curDirItems.size(), 3);
    QList<CurDirEntry> chosen;
    // Takes the model's own entries, matched by ID, as a user's selection would. as_const keeps
    // the loop from detaching the shared list.
    for (const CurDirEntry& e : std::as_const(shown.curDirItems))
        if (e->info->fileID == folder || e->info->fileID == file) chosen << e;

    const DeleteCounts counts = await(deleteVaultEntries(&shown, chosen));
    // Counts what was chosen: the subfolder G and the two files below F do not appear in the
    // numbers.
    EXPECT_EQ(counts.folders, 1);
    EXPECT_EQ(counts.files, 1);
    EXPECT_FALSE(QFileInfo::exists(vault.itemPath(folder)));
    EXPECT_FALSE(QFileInfo::exists(vault.itemPath(file)));
    EXPECT_TRUE(QFileInfo::exists(vault.itemPath(kept)));
    ASSERT_EQ(shown.curDirItems.size(), 1);
    EXPECT_EQ(shown.curDirItems.first()->info->fileID, kept);
    QStringList left;
    {
        // The enclosing block ends the query before the session is closed.
        Query rows(session->persistence()->database(), "SELECT fileID FROM file_info");
        while (rows.next())
            left << rows.text(0);
    }
    EXPECT_EQ(left, QStringList{kept});
    session->close();
}

// Builds an entry by hand whose path leads out of the vault and expects the deletion to leave it
// alone.
TEST(Delete, AnEntryOutsideTheVaultIsNeverTouched) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    const QString outside = writeFile(o.dataDir + "/precious", "keep");
    auto entry = std::make_shared<CurDirFileInfo>();
    // The text starts with the vault's path, so a plain prefix comparison would accept it; only
    // after resolving ".." does it show that it lies outside.
    entry->path = vault.vaultPath() + "/../precious";
    entry->info = std::make_shared<EncFileInfo>();
    VaultFolderModel shown(session);
    const DeleteCounts counts = await(deleteVaultEntries(&shown, {entry}));
    EXPECT_EQ(counts.files, 0);
    EXPECT_TRUE(QFileInfo::exists(outside));
    session->close();
}

// Makes a decrypted copy in the vault's Temp folder, makes it again, then cleans up. Only the last
// part of the original path names the copy, so the ".." in it has no effect.
TEST(ShareCache, ACopyGoesToTempAndCleanupRemovesIt) {
    Opened o;
    VaultBuilder vault(o.dataDir, kPassword);
    const QString id = vault.addFile(vault.name(), "/sdcard/DCIM/../pic.jpg", "one");
    vault.db().close();
    const std::shared_ptr<OpenVault> session = enter(vault, Source::disk);
    auto entry = std::make_shared<CurDirFileInfo>();
    entry->path = vault.itemPath(id);
    entry->info =
        std::make_shared<EncFileInfo>(*session->persistence()->loadItemInfo(id, session->key()));

    // The second copy replaces the first under the same name. Unlike an export it gets no "(1)",
    // so sharing an item repeatedly does not pile up decrypted files.
    for (int round = 0; round < 2; ++round) {
        const ShareCopy copy =
            await(copyToShareCache(entry, VaultSource::of(*session), session->key()));
        ASSERT_TRUE(copy.result.ok) << copy.result.error.toStdString();
        EXPECT_EQ(copy.path, vault.vaultPath() + "/Temp/pic.jpg");
        EXPECT_EQ(readFile(copy.path), "one");
    }
    EXPECT_EQ(filesBelow(vault.vaultPath() + "/Temp"), QStringList{"pic.jpg"});
    cleanupShareCacheFiles(vault.vaultPath());
    EXPECT_FALSE(QFileInfo::exists(vault.vaultPath() + "/Temp"));
    cleanupShareCacheFiles(vault.vaultPath()); // no cache is not an error
    // The cleanup takes the Temp folder alone; the encrypted item beside it stays.
    EXPECT_TRUE(QFileInfo::exists(vault.itemPath(id)));

    // For vaults that are not at an absolute path on this PC the result is empty, meaning that
    // there is no folder for shared copies.
    for (const char* phone : {"phone:/v", "net:/v", "", "relative/v"})
        EXPECT_TRUE(shareCacheFolder(phone).isEmpty());
    session->close();
}
