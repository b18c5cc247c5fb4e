// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDamage.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/TextCipher.h"
#include "core/store/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <climits>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Runs the ombrel-vaulttool program as a process of its own and checks its exit code, its printed
// lines and the files it leaves. A vault is made either by the tool's create command or by
// VaultBuilder, then vaulttool() runs a command on it and returns a ToolRun. tree() turns a folder
// into a map, so an export can be compared with its source, or a data folder with its state before
// a command. The tests expect exit code 0 for full success, 1 when something was refused, not
// found or left out, and 2 for wrong usage.
struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// Blocks until the tool ends, looking for it beside the test binary. A tool that cannot start or
// runs longer than 60 seconds gives exit code -1, which no test expects, so both show up as a
// failed check with "did not finish" as the error text.
ToolRun vaulttool(const QStringList& arguments) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + "/ombrel-vaulttool", arguments);
    if (!process.waitForFinished(60000)) return {-1, {}, "did not finish"};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Relative path → content ("<dir>" for folders), of everything below `root`.
QMap<QString, QByteArray> tree(const QString& root) {
    QMap<QString, QByteArray> entries;
    // Hidden entries are listed too, so a dot file left behind by the tool makes a comparison
    // fail.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths relative to the root let trees under different roots compare equal, and the
        // "<dir>" marker keeps empty folders in the comparison. The map sorts by path, so the
        // order in which the iterator meets the entries does not matter.
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? "<dir>" : readFile(path));
    }
    return entries;
}

struct RoundTrip {
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    // Placed between the common options and --from when the vault is created.
    QStringList createOptions;
    // The vault's folder name must match this, which shows that the options really chose the kind
    // of vault.
    const char* namePattern;
};

class VaultToolRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The source tree mixes the cases a copy could lose: an empty folder, an empty file, a name with
// spaces, dots and non-ASCII letters, and a file of 1,500,000 bytes.
TEST_P(VaultToolRoundTrip, ExportGivesBackTheTreeByteForByte) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src"), data = tmp.filePath("data"), out = tmp.filePath("out");
    QDir().mkpath(src + "/Trips/2024/empty folder");
    writeFile(src + "/a.txt", "hello");
    // The create command takes a file of zero bytes, where add refuses one.
    writeFile(src + "/empty", "");
    writeFile(src + "/photo.jpg", makeJpeg(64, 48));
    writeFile(src + "/Trips/big.bin", patternBytes(1500000));
    writeFile(src + "/Trips/2024/ünï cøde.v1.2.txt", "names");
    const QString password = writeFile(tmp.filePath("password"), "7×8=56");

    const QStringList common{"--data-dir", data, "--password-file", password};
    const ToolRun created = vaulttool(QStringList{"create"} + common + GetParam().createOptions +
                                      QStringList{"--from", src});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    // Only folders are listed, so the one entry is the vault itself; its database is a file beside
    // it, with the same name and ".db" added.
    const QStringList vaults = QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_TRUE(QRegularExpression(GetParam().namePattern).match(vaults[0]).hasMatch())
        << vaults[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(data + "/" + vaults[0] + ".db"));

    const ToolRun listed = vaulttool(QStringList{"ls"} + common);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    // The IDs cannot be known beforehand, so the first field goes: "ID, tab, txt, tab, 5, tab,
    // a.txt" becomes "txt, tab, 5, tab, a.txt".
    for (QString& line : lines)
        line = line.section('\t', 1); // without the ID
    // Created in name order, upper case first.
    EXPECT_EQ(lines,
              QStringList({"dir\t0\tTrips", "txt\t5\ta.txt", "na\t0\tempty",
                           "pic\t" + QString::number(makeJpeg(64, 48).size()) + "\tphoto.jpg"}));
    // Cuts the whole output at its first tab, which leaves the ID of the first row. That row is
    // Trips, as the order checked above puts it first.
    const QString tripsId = listed.out.section('\t', 0, 0);
    const ToolRun inner = vaulttool(QStringList{"ls"} + common + QStringList{"--folder", tripsId});
    // The two entries are the folder 2024 and big.bin; what lies inside 2024 is not listed with
    // them.
    EXPECT_EQ(inner.out.split('\n', Qt::SkipEmptyParts).size(), 2) << inner.out.toStdString();

    const ToolRun exported = vaulttool(QStringList{"export"} + common + QStringList{"--to", out});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(tree(out), tree(src));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VaultToolRoundTrip,
    ::testing::Values(RoundTrip{"LegacyV1", {"--legacy", "--format", "1"}, "^[0-9a-f]{16}$"},
                      RoundTrip{"Version3V2", {"--format", "2"}, "^3_[a-z2-7]{39}$"}),
    [](const auto& p) { return std::string(p.param.name); });

// A stored name is a path that may hold anything. The export keeps its last component, taking a
// backslash as a separator too, and falls back to the item's ID when that component is empty, "."
// or "..". So "/sdcard/../.." ends in ".." and is written as id1, while "/abs/ok.txt" is written
// as ok.txt.
TEST(VaultToolTest, ExportKeepsDatabaseNamesInsideTheTarget) {
    QTemporaryDir tmp;
    // The target lies one level down, so that a name climbing out through ".." would land in
    // "out", where the last check looks.
    const QString data = tmp.filePath("data"), out = tmp.filePath("out/inner");
    const QString password = writeFile(tmp.filePath("password"), "pw");
    VaultBuilder vault(data, "pw", VaultKind::legacy);
    struct Case {
        QString origPath;
        QString fileID;
        QString exportedAs;
    };
    // Order matters here: id5 takes ok.txt first, so id7, which has the same name, becomes "ok
    // (2).txt".
    const Case cases[] = {
        {"/sdcard/../..", "id1", "id1"},
        {"..", "id2", "id2"},
        {"", "id3", "id3"},
        {"C:\\x\\.", "id4", "id4"},
        {"/abs/ok.txt", "id5", "ok.txt"},
        {"a\nb", "id6", "a_b"},
        {"ok.txt", "id7", "ok (2).txt"},
    };
    // Each file holds its own ID as content, so the comparison shows which row ended up under
    // which name, not just that the names exist.
    for (const Case& c : cases)
        vault.add(vault.name(),
                  {.name = c.origPath, .content = c.fileID.toUtf8(), .fileID = c.fileID});
    // A folder named ".." falls back to its ID as a file does, and its children must then follow
    // it into "dirid".
    const QString folder =
        vault.add(vault.name(), {.name = "..", .type = FileType::dir, .fileID = "dirid"});
    vault.add(folder, {.name = "/x/y/../inner.txt", .content = "in"});
    // Ends the builder's use of the database before the tool opens it from another process.
    vault.db().close();

    const ToolRun exported =
        vaulttool({"export", "--data-dir", data, "--password-file", password, "--to", out});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QMap<QString, QByteArray> expected;
    for (const Case& c : cases)
        expected.insert(c.exportedAs, c.fileID.toUtf8());
    expected.insert("dirid", "<dir>");
    expected.insert("dirid/inner.txt", "in");
    EXPECT_EQ(tree(out), expected);
    // The tree comparison sees only what is below the target; this one sees anything written
    // beside it.
    EXPECT_EQ(QDir(tmp.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"inner"});
}

TEST(VaultToolTest, WrongPasswordFindsNoVault) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    VaultBuilder vault(data, "right", VaultKind::v3);
    vault.addFile(vault.name(), "a.txt", "a");
    const QString password = writeFile(tmp.filePath("password"), "wrong");
    const ToolRun listed = vaulttool({"ls", "--data-dir", data, "--password-file", password});
    // A password that opens nothing counts as finding no vault, even though the data folder holds
    // one.
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains("no vault")) << listed.err.toStdString();
}

} // namespace

namespace {

// The paths and the password file shared by the export tests. The members are initialised in the
// order they stand, so tmp must stay first: the others are built from it. Tests declare this
// before their VaultBuilder, so the builder is destroyed first and the temporary folder is removed
// last.
struct Exporting {
    QTemporaryDir tmp;
    QString data = tmp.filePath("data");
    QString out = tmp.filePath("out");
    // The path of the password file, not the password. The file holds "pw", which the tests must
    // also give to VaultBuilder.
    QString password = writeFile(tmp.filePath("password"), "pw");

    ToolRun exportAll() const {
        return vaulttool({"export", "--data-dir", data, "--password-file", password, "--to", out});
    }
};

// Empty parts are dropped, so the newline that ends the output adds no extra line: "a\nb\n" gives
// two lines.
QStringList linesOf(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

class VaultToolExportDamage : public ::testing::TestWithParam<V2Damage> {};

// Damages the fourth of seven files, with three sound ones on either side, so a run that stopped
// at the damage would lose the files after it.
TEST_P(VaultToolExportDamage, GoesOnPastTheDamagedItemAndNamesIt) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    QMap<QString, QByteArray> expected;
    QString bad;
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        // The lengths run from 3000 to 3006, so no two files can be swapped without the comparison
        // noticing.
        const QByteArray content = patternBytes(3000 + i, unsigned(i + 1));
        const QString id = vault.addFile(vault.name(), "/sdcard/" + name, content);
        if (i == 3)
            bad = id;
        else
            expected.insert(name, content);
    }
    vault.db().close();
    // Changes only the item's file on disk; its row stays, so the export still knows the name to
    // report.
    GetParam().apply(vault.itemPath(bad));

    const ToolRun exported = e.exportAll();
    EXPECT_EQ(exported.exitCode, 1);
    // The whole error output is compared: one line for the damaged item, then the summary, and
    // nothing about the sound files.
    EXPECT_EQ(linesOf(exported.err), QStringList({QStringLiteral("f3.bin: ") + GetParam().error,
                                                  "1 item(s) not exported"}));
    // Only files written in full are counted, so seven items with one damaged give 6.
    EXPECT_EQ(exported.out, "6 files\n");
    EXPECT_EQ(tree(e.out), expected); // no part of the damaged one either
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, VaultToolExportDamage, ::testing::ValuesIn(kV2Damages), [](const auto& p) {
        // The damage names contain spaces, which a GoogleTest name may not.
        return QString::fromLatin1(p.param.name).replace(u' ', u'_').toStdString();
    });

TEST(VaultToolTest, ExportNamesItemsWhoseFilesAreMissing) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::legacy);
    vault.addFile(vault.name(), "/x/kept.txt", "kept");
    const QString gone = vault.addFile(vault.name(), "/x/gone.txt", "gone");
    const QString folder = vault.addFolder(vault.name(), "Lost");
    vault.addFile(folder, "/x/inside.txt", "inside");
    vault.db().close();
    QFile::remove(vault.itemPath(gone));
    // Takes the folder and the file inside it off the disk, while both rows stay in the database.
    QDir(vault.folderPath(folder)).removeRecursively();

    const ToolRun exported = e.exportAll();
    EXPECT_EQ(exported.exitCode, 1);
    // A missing folder does not end the walk: its children are still looked up through their rows
    // and named one by one. That makes three items: gone.txt, Lost and inside.txt.
    EXPECT_EQ(linesOf(exported.err),
              QStringList({"gone.txt: not found in the vault", "Lost: not found in the vault",
                           "inside.txt: not found in the vault", "3 item(s) not exported"}));
    // Lost is not created in the target either, not even as an empty folder.
    EXPECT_EQ(tree(e.out), (QMap<QString, QByteArray>{{"kept.txt", "kept"}}));
}

// A chain of folders whose copies pass PATH_MAX part of the way down, a name longer
// than NAME_MAX beside it, and siblings that fit.
TEST(VaultToolTest, ExportRefusesPathsBeyondTheSystemLimitsAndGoesOn) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    // The suffix takes 4 characters, so the name comes to NAME_MAX + 1, which is 256 where
    // NAME_MAX is 255: one more than a file name may have.
    const QString longName = QString(NAME_MAX + 1 - 4, u'n') + ".txt";
    vault.addFile(vault.name(), "/x/" + longName, "long");
    vault.addFile(vault.name(), "/x/before.txt", "before");
    // Each level adds 201 bytes to the exported path, a slash and 200 letters, so 25 levels make
    // 5025, beyond a PATH_MAX of 4096 as on Linux. Where exactly the limit falls depends on the
    // length of the temporary folder's path, so the test works out the level from the result.
    constexpr int kLevels = 25;
    const QString folderName(200, u'd');
    QString parent = vault.name();
    for (int level = 1; level <= kLevels; ++level) {
        parent = vault.addFolder(parent, folderName);
        // The file holds the number of its level, so a file copied to the wrong depth is noticed.
        vault.addFile(parent, QStringLiteral("/x/f%1.txt").arg(level), QByteArray::number(level));
    }
    vault.addFile(vault.name(), "/x/after.txt", "after");
    vault.db().close();

    const ToolRun exported = e.exportAll();
    EXPECT_EQ(exported.exitCode, 1);
    const QMap<QString, QByteArray> written = tree(e.out);
    EXPECT_EQ(written.value("before.txt"), "before");
    EXPECT_EQ(written.value("after.txt"), "after");
    QStringList named = linesOf(exported.err);
    ASSERT_FALSE(named.isEmpty());
    // With the summary taken off, the lines left are one per refused item, and the summary must
    // give that same number.
    const QString summary = named.takeLast();
    EXPECT_EQ(summary, QStringLiteral("%1 item(s) not exported").arg(named.size()));
    // Each expected message is taken out of the list as it is checked, so a message that nobody
    // expected is still there at the end.
    EXPECT_TRUE(named.removeOne(longName + ": path too long"));
    // Down to the first folder too deep, each level is copied; from there on each of
    // its folder and file is named.
    QString folderPath;
    // firstRefused stays 0 until a folder is missing. files starts at 2 for before.txt and
    // after.txt, which lie outside the chain.
    int firstRefused = 0, files = 2;
    for (int level = 1; level <= kLevels; ++level) {
        SCOPED_TRACE(level);
        folderPath += (level > 1 ? "/" : "") + folderName;
        const QString file = folderPath + QStringLiteral("/f%1.txt").arg(level);
        if (written.value(folderPath) == "<dir>") {
            // No folder may turn up below one that was refused.
            EXPECT_EQ(firstRefused, 0);
        } else {
            if (!firstRefused) firstRefused = level;
            // All the folders share one name, so their messages are identical; taking out one per
            // level is what checks their number.
            EXPECT_TRUE(named.removeOne(folderName + ": path too long"));
        }
        // Checked apart from its folder, because the file's path is longer: a folder may just fit
        // while the file in it does not.
        if (written.contains(file)) {
            EXPECT_EQ(written.value(file), QByteArray::number(level));
            ++files;
        } else {
            EXPECT_TRUE(named.removeOne(QStringLiteral("f%1.txt: path too long").arg(level)));
        }
    }
    // Fails both when nothing was refused and when the very first level was, so the limit really
    // was crossed part of the way down.
    EXPECT_GT(firstRefused, 1);
    EXPECT_TRUE(named.isEmpty()) << named.join('\n').toStdString();
    EXPECT_EQ(exported.out, QStringLiteral("%1 files\n").arg(files));
}

// A row inserted as the phone app would, without its entry on disk.
void addRowOnly(VaultBuilder& vault, const QString& parentId, const QString& fileID,
                const NewItem& item, FileType type) {
    // The info is encrypted with the vault's key, as the tool must be able to decrypt it to learn
    // the item's name and type. The database has to be open still, so call this before closing it.
    const QString info =
        encryptText(QString::fromUtf8(VaultBuilder::infoJson(item, type, 0)), *vault.key());
    Query(vault.db(), "INSERT INTO file_info(fileID, parentDir, info, inDirIdx) VALUES(?, ?, ?, 0)")
        .bind(1, fileID)
        .bind(2, parentId)
        .bind(3, info)
        .run();
}

// Builds a chain far deeper than a path can reach, so an export that went down by recursion would
// be put under strain, and checks that each level out of reach is reported exactly once.
TEST(VaultToolTest, ExportOfATenThousandLevelChainNamesEveryLevelBeyondTheLimit) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    vault.addFile(vault.name(), "/x/top.txt", "top");
    constexpr int kLevels = 10000;
    QString parent = vault.name();
    QString parentPath = vault.vaultPath();
    // Counts the folders really made. parentPath only grows, so once a path is too long all later
    // ones are as well, and this is also the depth of the last folder on disk.
    int onDisk = 0;
    for (int level = 1; level <= kLevels; ++level) {
        const QString id = QStringLiteral("L%1").arg(level);
        // The IDs are longer than the exported name "d": "/L100" takes 5 bytes where "/d" takes 2.
        // The vault's own paths therefore reach the limit long before the exported ones, and they
        // decide how many levels are refused.
        const NewItem folder{.name = "d", .type = FileType::dir, .fileID = id};
        // Folders are made as deep as the system lets a path name them; the rows
        // below stand for folders out of its reach.
        if (QFile::encodeName(parentPath + "/" + id).size() < PATH_MAX) {
            vault.add(parent, folder);
            ++onDisk;
        } else {
            addRowOnly(vault, parent, id, folder, FileType::dir);
        }
        parent = id;
        // Extended for the levels without a folder too, or a later level would seem to fit again.
        parentPath += "/" + id;
    }
    addRowOnly(vault, parent, "deepest", {.name = "/x/deepest.txt"}, FileType::txt);
    vault.db().close();

    const ToolRun exported = e.exportAll();
    EXPECT_EQ(exported.exitCode, 1);
    EXPECT_EQ(readFile(e.out + "/top.txt"), "top");
    QStringList named = linesOf(exported.err);
    ASSERT_FALSE(named.isEmpty());
    const QString summary = named.takeLast();
    // Every folder a path can name is copied; each one below it, and the file at the
    // bottom, is named.
    const int refused = kLevels - onDisk;
    // The one added is deepest.txt, at the bottom of the chain.
    EXPECT_EQ(summary, QStringLiteral("%1 item(s) not exported").arg(refused + 1));
    EXPECT_EQ(named.count("d: path too long"), refused);
    EXPECT_EQ(named.count("deepest.txt: path too long"), 1);
    EXPECT_EQ(named.size(), refused + 1);
    // Guards the setup: with hardly any folders on disk, the checks on copied levels would prove
    // little.
    EXPECT_GT(onDisk, 100);
    // Repeating "/d" as many times as there are folders gives the path of the deepest copy; the
    // next check makes sure that nothing lies one level further.
    EXPECT_TRUE(QFileInfo(e.out + QString("/d").repeated(onDisk)).isDir());
    EXPECT_FALSE(QFileInfo::exists(e.out + QString("/d").repeated(onDisk + 1)));
    // Just top.txt is written, and folders are not counted. The wording stays plural for one.
    EXPECT_EQ(exported.out, "1 files\n");
}

TEST(VaultToolTest, ExportEndsOnParentLinksThatLoop) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    const QString folder = vault.addFolder(vault.name(), "F");
    vault.addFile(folder, "/x/in.txt", "in");
    // A folder row named as the vault itself: listing it lists the root again.
    vault.add(folder, {.name = "Loop", .type = FileType::dir, .fileID = vault.name()});
    vault.db().close();

    const ToolRun exported = e.exportAll();
    EXPECT_EQ(exported.exitCode, 1);
    // The looping row is reported once as a single item, and its contents are not exported a
    // second time below F.
    EXPECT_EQ(linesOf(exported.err),
              QStringList({"Loop: the folder is inside itself", "1 item(s) not exported"}));
    EXPECT_EQ(readFile(e.out + "/F/in.txt"), "in");
}

// Everything in the data folder, and whether SQLite left a file of its own beside
// the database.
struct ReadOnlyCase {
    const char* name;
    bool writeAheadLog; // the database was left in WAL mode, as a phone may leave it
};

class VaultToolReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// Runs the reading commands one after another on the same vault and compares the data folder after
// each. The comparison covers names as well as contents, so a journal, -wal or -shm file left by
// SQLite fails it too.
TEST_P(VaultToolReadOnly, CommandsThatReadLeaveTheVaultByteIdentical) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    const QString folder = vault.addFolder(vault.name(), "F");
    const QString file = vault.addFile(folder, "/x/a.txt", "a");
    vault.addFile(vault.name(), "/x/b.txt", "b");
    // The mode is kept in the database file, so it outlasts the close below. Opening such a
    // database normally makes SQLite create files beside it, which is what the commands must avoid
    // leaving.
    if (GetParam().writeAheadLog) vault.db().exec("PRAGMA journal_mode = WAL");
    vault.db().close();
    const QMap<QString, QByteArray> before = tree(e.data);
    // Holds in both modes, since SQLite removes its -wal and -shm files when the last connection
    // closes. A leftover here would spoil the state that the later comparisons rely on.
    ASSERT_EQ(before.size(), 5); // the vault folder, F, F's file, the root file, the database

    const QStringList common{"--data-dir", e.data, "--password-file", e.password};
    const QList<QStringList> runs{
        QStringList{"ls"} + common,
        QStringList{"ls"} + common + QStringList{"--folder", folder},
        QStringList{"export"} + common + QStringList{"--to", e.out},
        {"decrypt", "--password-file", e.password, "--vault", vault.name(), vault.itemPath(file),
         e.tmp.filePath("a.txt")},
    };
    for (const QStringList& run : runs) {
        // Names the command in a failure, as the checks in the loop are the same for all of them.
        SCOPED_TRACE(run.first().toStdString());
        const ToolRun result = vaulttool(run);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(tree(e.data), before);
    }
    EXPECT_EQ(readFile(e.tmp.filePath("a.txt")), "a");
    EXPECT_EQ(readFile(e.out + "/F/a.txt"), "a");
}

// The program will not show such a vault from a source it cannot change; the tool only
// looks, and reads it as its name's key finds it.
TEST(VaultToolTest, ReadingCommandsReadAVaultWhoseUpgradeWasInterrupted) {
    Exporting e;
    VaultBuilder vault(e.data, "pw", VaultKind::v3);
    vault.addFile(vault.name(), "/x/a.txt", "a");
    // Stored in the database itself, so the final comparison also shows that the tool neither
    // cleared this entry nor carried on with the upgrade.
    vault.setCfg(QStringLiteral("upgrade"), QStringLiteral("1"));
    vault.db().close();
    const QMap<QString, QByteArray> before = tree(e.data);

    const ToolRun listed = vaulttool({"ls", "--data-dir", e.data, "--password-file", e.password});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // The output is a single row, so cutting from the second field on keeps the newline at its
    // end, which trimmed() removes.
    EXPECT_EQ(listed.out.section('\t', 1).trimmed(), "txt\t1\ta.txt");
    const ToolRun exported = e.exportAll();
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(readFile(e.out + "/a.txt"), "a");
    EXPECT_EQ(tree(e.data), before);
}

INSTANTIATE_TEST_SUITE_P(Journals, VaultToolReadOnly,
                         ::testing::Values(ReadOnlyCase{"Rollback", false},
                                           ReadOnlyCase{"WriteAheadLog", true}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace

namespace {

struct PasswdCase {
    const char* name;
    QStringList createOptions;
};

class VaultToolPasswd : public ::testing::TestWithParam<PasswdCase> {};

// Changes the password of a vault made by the tool, then checks it from both sides: the new
// password must export the source tree unchanged, and the old one must find no vault.
TEST_P(VaultToolPasswd, TheNewPasswordExportsTheSameTreeAndTheOldOneFindsNothing) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src"), data = tmp.filePath("data");
    QDir().mkpath(src + "/Trips");
    writeFile(src + "/photo.jpg", makeJpeg(64, 48));
    writeFile(src + "/Trips/big.bin", patternBytes(1500000));
    writeFile(src + "/empty", "");
    const QString oldPassword = writeFile(tmp.filePath("old"), "7×8=56");
    const QString newPassword = writeFile(tmp.filePath("new"), "Seven*8=56");
    const ToolRun created = vaulttool(QStringList{"create", "--data-dir", data, "--password-file", oldPassword} +
                                      GetParam().createOptions + QStringList{"--from", src});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

    // The arguments go by position: the file with the old password, the file with the new one,
    // then the data folder.
    const ToolRun changed = vaulttool({"passwd", oldPassword, newPassword, data});
    ASSERT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    // The vault's new name is the last line printed. Without any output the index is -1 and
    // value() gives an empty string, which fails the pattern check below instead of crashing the
    // test.
    const QString name = linesOf(changed.out).value(linesOf(changed.out).size() - 1);
    // Both cases expect this form, so a legacy vault comes out with a version 3 name.
    EXPECT_TRUE(QRegularExpression("^3_[a-z2-7]{39}$").match(name).hasMatch()) << changed.out.toStdString();
    QStringList entries = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    // Nothing of the vault under its former name may remain, neither its folder nor its database.
    EXPECT_EQ(entries, (QStringList{name, name + ".db"}));

    const ToolRun exported =
        vaulttool({"export", "--data-dir", data, "--password-file", newPassword, "--to", tmp.filePath("out")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(tree(tmp.filePath("out")), tree(src));
    const ToolRun old = vaulttool({"ls", "--data-dir", data, "--password-file", oldPassword});
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_TRUE(old.err.contains("no vault")) << old.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, VaultToolPasswd,
                         ::testing::Values(PasswdCase{"LegacyV1", {"--legacy", "--format", "1"}},
                                           PasswdCase{"Version3V2", {"--format", "2"}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VaultToolTest, PasswdRefusalsLeaveAnOpenedVaultByteIdentical) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    {
        // The inner scope destroys both builders before the tool runs on their vaults.
        VaultBuilder mine(data, "Mine+pw1");
        mine.addFile(mine.name(), "a.txt", "a");
        // A second vault in the same data folder, whose password the last case tries to take as
        // the new one.
        VaultBuilder other(data, "Other+pw2");
        other.addFile(other.name(), "b.txt", "b");
    }
    const QString mine = writeFile(tmp.filePath("mine"), "Mine+pw1");
    const struct {
        const char* what;
        QString oldPassword;
        QString newPassword;
        // A part of the expected error text. It tells the refusals apart, as they all end with
        // exit code 1.
        const char* message;
    } cases[] = {
        {"old password opens nothing", "Nobody+pw3", "Fresh+pw4", "no vault"},
        {"the same password", "Mine+pw1", "Mine+pw1", "is the old one"},
        {"a weak password", "Mine+pw1", "fresh", "weak"},
        {"another vault's password", "Mine+pw1", "Other+pw2", "already opens a vault"},
    };
    // Opened once as the program opens it, which brings its database up to date.
    const ToolRun opened = vaulttool({"upgrade", "--data-dir", data, "--password-file", mine});
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    // Taken after the opening above, so the changes that opening makes are not blamed on a refused
    // passwd.
    const QMap<QString, QByteArray> before = tree(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both password files are rewritten for each case. They lie outside the data folder, so
        // they do not affect the comparison.
        const QString oldFile = writeFile(tmp.filePath("old"), c.oldPassword.toUtf8());
        const QString newFile = writeFile(tmp.filePath("new"), c.newPassword.toUtf8());
        const ToolRun refused = vaulttool({"passwd", oldFile, newFile, data});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(c.message)) << refused.err.toStdString();
        EXPECT_EQ(tree(data), before);
    }
    // One password file is missing, which is wrong usage and gives 2, while a refused change gives
    // 1.
    const ToolRun usage = vaulttool({"passwd", mine, data});
    EXPECT_EQ(usage.exitCode, 2);
}

} // namespace

TEST(VaultToolTest, AddPutsFilesAndFoldersIntoTheVaultAndExportGivesThemBack) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src"), data = tmp.filePath("data"), out = tmp.filePath("out");
    QDir().mkpath(src + "/Trips/2024");
    // An empty folder to create from, so the vault starts without items and everything listed
    // later came from add.
    QDir().mkpath(tmp.filePath("nothing"));
    writeFile(src + "/a.txt", "hello");
    writeFile(src + "/photo.jpg", makeJpeg(64, 48));
    writeFile(src + "/Trips/big.bin", patternBytes(1500000));
    writeFile(src + "/Trips/2024/ünï cøde.txt", "names");
    const QString later = writeFile(tmp.filePath("later.txt"), "added into a folder");
    const QString empty = writeFile(tmp.filePath("empty.txt"), "");
    const QString password = writeFile(tmp.filePath("password"), "7×8=56");
    const QStringList common{"--data-dir", data, "--password-file", password};
    ASSERT_EQ(vaulttool(QStringList{"create"} + common + QStringList{"--from", tmp.filePath("nothing")}).exitCode, 0);

    const ToolRun added = vaulttool({"add", password, data, src + "/a.txt", src + "/photo.jpg", src + "/Trips"});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // Folders count as well: a.txt, photo.jpg, big.bin and the file in 2024, plus Trips and 2024,
    // make 6.
    EXPECT_TRUE(added.out.endsWith("Added 6\n")) << added.out.toStdString();

    const ToolRun listed = vaulttool(QStringList{"ls"} + common);
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.section('\t', 1);
    // The items stand in the order of the command line, so Trips comes last here, where create put
    // it first by name.
    EXPECT_EQ(lines, QStringList({"txt\t5\ta.txt", "pic\t" + QString::number(makeJpeg(64, 48).size()) + "\tphoto.jpg",
                                  "dir\t0\tTrips"}));
    // Trips is the third row, index 2, and its first field is the ID that --into needs.
    const QString tripsId = listed.out.split('\n')[2].section('\t', 0, 0);

    // Into a folder by its ID; a file that cannot be added is named and fails the command.
    const ToolRun into = vaulttool({"add", password, data, later, empty, "--into", tripsId});
    EXPECT_EQ(into.exitCode, 1);
    // The good file is still added although the other one fails, and the failure is named in the
    // standard output together with the count.
    EXPECT_TRUE(into.out.endsWith("Added 1, 1 failed: empty.txt: the file is empty (0 bytes)\n")) << into.out.toStdString();
    const ToolRun inner = vaulttool(QStringList{"ls"} + common + QStringList{"--folder", tripsId});
    lines = inner.out.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.section('\t', 1);
    // The new item follows those already in the folder. Its size is the 19 bytes of "added into a
    // folder", and the refused empty.txt has left no row.
    EXPECT_EQ(lines, QStringList({"dir\t0\t2024", "na\t1500000\tbig.bin", "txt\t19\tlater.txt"}));

    const ToolRun exported = vaulttool(QStringList{"export"} + common + QStringList{"--to", out});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // Brings the source in line with what was added to Trips, so the two trees can be compared. It
    // is done after the adding, so the file in the vault can only have come from the --into run.
    writeFile(src + "/Trips/later.txt", "added into a folder");
    EXPECT_EQ(tree(out), tree(src));

    // An ID that matches no folder makes the command fail and name the ID.
    const ToolRun unknown = vaulttool({"add", password, data, later, "--into", "nosuchfolder"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("no such folder: nosuchfolder")) << unknown.err.toStdString();
}
