// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include "core/Errors.h"
#include "core/store/DiskVaultFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Runs DiskVaultFiles against real files in a temporary directory. Its operations are coroutines,
// so the tests pass them through await() and then check plain values. Two helpers carry most of
// the work: one returns a listing in a fixed order, the other drains a read stream or abandons it
// part way.
class DiskVaultFilesTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::shared_ptr<DiskVaultFiles> files = DiskVaultFiles::instance();

    QList<VaultDirEntry> list(const QString& path) {
        // The order of directory entries is up to the file system, so they are sorted by path
        // before tests address them by index.
        auto entries = await(files->list(path));
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        return entries;
    }

    // Reads chunks until `limit` of them have arrived (all when 0).
    QList<QByteArray> chunks(const QString& path, int limit = 0) {
        // The lambda takes everything as parameters instead of capturing it: a coroutine copies
        // its parameters into its own frame, while captures stay in the lambda object.
        return await([](std::shared_ptr<DiskVaultFiles> source, QString p,
                        int max) -> QCoro::Task<QList<QByteArray>> {
            QList<QByteArray> got;
            auto stream = source->read(p);
            for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
                got.append(*it);
                // The size is at least 1 here, so a limit of 0 never matches and the stream is
                // read to its end. Breaking out destroys the stream unfinished, which
                // ConsumerMayStopEarly relies on.
                if (got.size() == max) break;
            }
            co_return got;
        }(files, path, limit));
    }
};

TEST_F(DiskVaultFilesTest, ListsChildrenWithSlashPaths) {
    const QString root = tmp.filePath("vault");
    QDir().mkpath(root + "/sub/deeper");
    writeFile(root + "/file1", "a");
    writeFile(root + "/.hidden", "b");
    writeFile(root + "/sub/inner", "c");

    EXPECT_TRUE(list(tmp.filePath("vault/sub/deeper")).isEmpty());

    // A trailing slash on the listed folder must not show up as a double slash in the entries.
    for (const QString& path : {root, root + "/"}) {
        const auto entries = list(path);
        // Hidden files count, while "." and ".." and the contents of "sub" do not. The assertion
        // stops the test before a short list is indexed.
        ASSERT_EQ(entries.size(), 3);
        EXPECT_EQ(entries[0].path, root + "/.hidden");
        EXPECT_FALSE(entries[0].isDir);
        EXPECT_EQ(entries[1].path, root + "/file1");
        EXPECT_EQ(entries[2].path, root + "/sub");
        EXPECT_TRUE(entries[2].isDir);
    }
    EXPECT_TRUE(await(files->isDir(root + "/sub")));
    EXPECT_FALSE(await(files->isDir(root + "/file1")));
    EXPECT_FALSE(await(files->isDir(root + "/missing")));
    // Listing a missing path or a plain file is an error, whereas isDir() just answers false for
    // both.
    EXPECT_THROW(list(root + "/missing"), FileSystemError);
    EXPECT_THROW(list(root + "/file1"), FileSystemError);
}

TEST_F(DiskVaultFilesTest, NamesBeyondAsciiAreDecodedFromUtf8) {
    const QString root = tmp.filePath("vault");
    QDir().mkpath(root);
    // The last name is an "e" followed by a combining accent. It has to come back as those two
    // code points, not merged into one.
    const QStringList names{"plain.jpg", "Ünïcödé.jpg", "照片 1.png", "e\u0301.txt"};
    for (const QString& name : names)
        writeFile(root + "/" + name, "x");
    QStringList listed;
    for (const VaultDirEntry& entry : list(root))
        listed << entry.path;
    QStringList expected;
    for (const QString& name : names)
        expected << root + "/" + name;
    // Sorted with the same string comparison as list() uses, so both sequences line up.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(DiskVaultFilesTest, ListingFollowsLinks) {
    QDir().mkpath(tmp.filePath("real"));
    QDir().mkpath(tmp.filePath("vault"));
    ASSERT_TRUE(QFile::link(tmp.filePath("real"), tmp.filePath("vault/linked")));
    const auto entries = list(tmp.filePath("vault"));
    ASSERT_EQ(entries.size(), 1);
    // The entry describes the target of the link, not the link itself.
    EXPECT_TRUE(entries[0].isDir);
}

TEST_F(DiskVaultFilesTest, ReadsInChunksOfAtMost64KiB) {
    struct Case {
        qsizetype size;
        QList<qsizetype> chunkSizes;
    };
    // An empty file yields no chunk at all, and a size of exactly 65536 yields one chunk with no
    // empty one after it. The last case is 131073 bytes: two full chunks and a single byte.
    for (const Case& c : {Case{0, {}}, Case{1, {1}}, Case{65536, {65536}},
                          Case{65537 + 65536, {65536, 65536, 1}}}) {
        const QByteArray content = patternBytes(c.size, unsigned(c.size));
        const QString path = writeFile(tmp.filePath(QString::number(c.size)), content);
        const QList<QByteArray> got = chunks(path);
        QList<qsizetype> sizes;
        QByteArray joined;
        for (const QByteArray& chunk : got)
            sizes << chunk.size(), joined += chunk;
        EXPECT_EQ(sizes, c.chunkSizes) << c.size;
        EXPECT_EQ(joined, content);
        EXPECT_EQ(await(files->readAll(path)), content);
    }
}

TEST_F(DiskVaultFilesTest, ConsumerMayStopEarly) {
    const QString path = writeFile(tmp.filePath("big"), patternBytes(10 * 65536));
    const QList<QByteArray> got = chunks(path, 2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0] + got[1], patternBytes(10 * 65536).left(2 * 65536));
    // The file is closed again: it can be removed and replaced.
    EXPECT_TRUE(QFile::remove(path));
}

TEST_F(DiskVaultFilesTest, MissingFileEndsTheStreamWithAnError) {
    // The exception keeps a missing file apart from an empty one, which also delivers no chunks.
    EXPECT_THROW(chunks(tmp.filePath("missing")), FileSystemError);
    EXPECT_THROW(await(files->readAll(tmp.filePath("missing"))), FileSystemError);
}

TEST_F(DiskVaultFilesTest, WritableWithoutSourceName) {
    const VaultFiles& source = *files;
    EXPECT_TRUE(source.writable());
    EXPECT_EQ(source.sourceName(), std::nullopt);
    // Each call of instance() hands out the same shared object.
    EXPECT_EQ(DiskVaultFiles::instance(), files);
    EXPECT_NO_THROW(await(files->close()));
}

} // namespace
