// SPDX-License-Identifier: GPL-3.0-or-later
// A phone vault's files under "phone:/" paths.

#include "Await.h"
#include "MemoryPhoneNamespace.h"
#include "TempDir.h"
#include "core/phone/PhoneVaultFiles.h"
#include "core/phone/ShellPhone.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Reads a phone vault through "phone:/V" paths and counts how often the phone is asked. The
// fixture lays out V with V.db beside it and two files in V/sub, then points PhoneVaultFiles at
// them by id. A path is resolved folder by folder from the vault's root, and a folder once listed
// answers later lookups until close() forgets the ids. The tests check bytes, listings and failure
// texts, and use the in-memory phone's call counters to see what was really asked.
class PhoneFiles : public ::testing::Test {
protected:
    using Node = MemoryPhoneNamespace::Node;
    void SetUp() override { ShellPhone::setNamespace(mem); }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    // Joins the chunks of a stream, so that its content can be compared as one piece.
    QCoro::Task<QByteArray> streamed(QString path) {
        QByteArray all;
        auto gen = files.read(path);
        for (auto it = co_await gen.begin(); it != gen.end(); co_await ++it)
            all += *it;
        co_return all;
    }

    // Only FileSystemError becomes text; any other exception goes on to the test and fails it.
    QString failureOf(QCoro::Task<QByteArray> task) {
        try {
            await(std::move(task));
        } catch (const FileSystemError& e) {
            return e.message() + QStringLiteral(": ") + e.path();
        }
        return QStringLiteral("no failure");
    }

    // Members are initialised in this order; files comes last because it takes the ids of db and
    // dir.
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
    Node data = mem->addPath(
        mem->addFolder(mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7")),
                       QStringLiteral("Internal")),
        {QStringLiteral("encrypted_data")});
    Node dir = mem->addFolder(data, QStringLiteral("V"));
    Node db = mem->addFile(data, QStringLiteral("V.db"), "db");
    Node sub = mem->addFolder(dir, QStringLiteral("sub"));
    // Three MiB and 3 bytes: the odd length leaves a short rest at the end of the stream.
    Node a = mem->addFile(sub, QStringLiteral("a.bin"), patternBytes(3 * 1024 * 1024 + 3, 1));
    Node b = mem->addFile(sub, QStringLiteral("b.bin"), patternBytes(10, 2));
    PhoneVaultFiles files{PhoneVaultLocation{QStringLiteral("Pixel 7"), QStringLiteral("V"),
                                             mem->idOf(db), mem->idOf(dir)},
                          QStringLiteral("phone:/V")};
};

TEST_F(PhoneFiles, theRootIsAFolderWithoutAskingThePhone) {
    EXPECT_TRUE(await(files.isDir(QStringLiteral("phone:/V"))));
    EXPECT_EQ(files.parsingNameOf(QStringLiteral("phone:/V")), mem->idOf(dir));
    // The root's id comes from the location, so neither call above lists the folder.
    EXPECT_EQ(mem->childrenCalls(dir), 0);
    EXPECT_EQ(files.sourceName(), QStringLiteral("Pixel 7"));
    EXPECT_FALSE(files.writable());
}

TEST_F(PhoneFiles, oneListingServesAFoldersFiles) {
    EXPECT_EQ(await(files.readAll(QStringLiteral("phone:/V/sub/b.bin"))), patternBytes(10, 2));
    EXPECT_EQ(await(streamed(QStringLiteral("phone:/V/sub/a.bin"))),
              patternBytes(3 * 1024 * 1024 + 3, 1));
    EXPECT_TRUE(await(files.isDir(QStringLiteral("phone:/V/sub"))));
    EXPECT_FALSE(await(files.isDir(QStringLiteral("phone:/V/sub/a.bin"))));
    // The four calls above together cost one listing of V and one of sub.
    EXPECT_EQ(mem->childrenCalls(dir), 1);
    EXPECT_EQ(mem->childrenCalls(sub), 1);
    EXPECT_EQ(files.parsingNameOf(QStringLiteral("phone:/V/sub/a.bin")), mem->idOf(a));
    EXPECT_EQ(mem->opens(b), 1);
}

TEST_F(PhoneFiles, listingNamesEveryChild) {
    const QList<VaultDirEntry> entries = await(files.list(QStringLiteral("phone:/V/sub")));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].path, QStringLiteral("phone:/V/sub/a.bin"));
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[1].path, QStringLiteral("phone:/V/sub/b.bin"));
    // Closing drops even the root's id, though that came with the location and not from a listing.
    await(files.close());
    EXPECT_EQ(files.parsingNameOf(QStringLiteral("phone:/V/sub/a.bin")), std::nullopt);
    EXPECT_EQ(files.parsingNameOf(QStringLiteral("phone:/V")), std::nullopt);
}

TEST_F(PhoneFiles, pathsOutsideTheVaultOrMissingFail) {
    // phone:/V2 begins with phone:/V but is another folder, so a plain prefix test would not do.
    // With a folder missing on the way, the failure names that folder: phone:/V/none, not the
    // c.bin below it.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("phone:/W/a.bin"),
         QStringLiteral("not in the phone vault: phone:/W/a.bin")},
        {QStringLiteral("phone:/V2/a.bin"),
         QStringLiteral("not in the phone vault: phone:/V2/a.bin")},
        {QStringLiteral("phone:/W"), QStringLiteral("not in the phone vault: phone:/W")},
        {QStringLiteral("/home/user/V/a.bin"),
         QStringLiteral("not in the phone vault: /home/user/V/a.bin")},
        {QStringLiteral("phone:/V/sub/c.bin"),
         QStringLiteral("not found on the phone: phone:/V/sub/c.bin")},
        {QStringLiteral("phone:/V/none/c.bin"),
         QStringLiteral("not found on the phone: phone:/V/none")},
    };
    for (const auto& [path, failure] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(failureOf(files.readAll(path)), failure);
    }
    EXPECT_EQ(mem->childrenCalls(data), 0); // nothing outside the vault was listed
}

} // namespace
} // namespace ombrel::test
