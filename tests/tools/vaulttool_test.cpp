#include "QtPrinters.h"
#include "TempDir.h"
#include "VaultBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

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
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? "<dir>" : readFile(path));
    }
    return entries;
}

struct RoundTrip {
    const char* name;
    QStringList createOptions;
    const char* namePattern;
};

class VaultToolRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VaultToolRoundTrip, ExportGivesBackTheTreeByteForByte) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src"), data = tmp.filePath("data"), out = tmp.filePath("out");
    QDir().mkpath(src + "/Trips/2024/empty folder");
    writeFile(src + "/a.txt", "hello");
    writeFile(src + "/empty", "");
    writeFile(src + "/photo.jpg", makeJpeg(64, 48));
    writeFile(src + "/Trips/big.bin", patternBytes(1500000));
    writeFile(src + "/Trips/2024/ünï cøde.v1.2.txt", "names");
    const QString password = writeFile(tmp.filePath("password"), "7×8=56");

    const QStringList common{"--data-dir", data, "--password-file", password};
    const ToolRun created = vaulttool(QStringList{"create"} + common + GetParam().createOptions +
                                      QStringList{"--from", src});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QStringList vaults = QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_TRUE(QRegularExpression(GetParam().namePattern).match(vaults[0]).hasMatch())
        << vaults[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(data + "/" + vaults[0] + ".db"));

    const ToolRun listed = vaulttool(QStringList{"ls"} + common);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.section('\t', 1); // without the ID
    // Created in name order, upper case first.
    EXPECT_EQ(lines,
              QStringList({"dir\t0\tTrips", "txt\t5\ta.txt", "na\t0\tempty",
                           "pic\t" + QString::number(makeJpeg(64, 48).size()) + "\tphoto.jpg"}));
    const QString tripsId = listed.out.section('\t', 0, 0);
    const ToolRun inner = vaulttool(QStringList{"ls"} + common + QStringList{"--folder", tripsId});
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

TEST(VaultToolTest, ExportKeepsDatabaseNamesInsideTheTarget) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data"), out = tmp.filePath("out/inner");
    const QString password = writeFile(tmp.filePath("password"), "pw");
    VaultBuilder vault(data, "pw", VaultKind::legacy);
    struct Case {
        QString origPath;
        QString fileID;
        QString exportedAs;
    };
    const Case cases[] = {
        {"/sdcard/../..", "id1", "id1"},
        {"..", "id2", "id2"},
        {"", "id3", "id3"},
        {"C:\\x\\.", "id4", "id4"},
        {"/abs/ok.txt", "id5", "ok.txt"},
        {"a\nb", "id6", "a_b"},
        {"ok.txt", "id7", "ok (2).txt"},
    };
    for (const Case& c : cases)
        vault.add(vault.name(),
                  {.name = c.origPath, .content = c.fileID.toUtf8(), .fileID = c.fileID});
    const QString folder =
        vault.add(vault.name(), {.name = "..", .type = FileType::dir, .fileID = "dirid"});
    vault.add(folder, {.name = "/x/y/../inner.txt", .content = "in"});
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
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_TRUE(listed.err.contains("no vault")) << listed.err.toStdString();
}

} // namespace
