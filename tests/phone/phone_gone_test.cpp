// SPDX-License-Identifier: GPL-3.0-or-later
// A phone that goes away while its vault is open: every listing, read and database
// copy ends in the Shell's error rather than waiting, and the vault no longer reaches.

#include "Await.h"
#include "MemoryPhoneNamespace.h"
#include "TempDir.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/PhoneDatabaseCopy.h"
#include "core/phone/PhoneVaultFiles.h"
#include "core/phone/ShellPhone.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace ombrel::test {
namespace {

// Takes a phone away from under an open vault and checks that the running or next call throws a
// ShellError with the code the unplugging was given, and that reachable() then turns false.
// OnePhone builds an in-memory phone for each case; a case either unplugs it before the call or
// arms the unplugging to happen partway through a read. The second test works on real folders
// through GioPhoneNamespace instead and removes them between two scans. Both clear ShellPhone's
// namespace at the end.
constexpr qint64 kMiB = 1024 * 1024;

// One phone with one vault: V and V.db side by side, a 2.5 MiB file in V/sub.
struct OnePhone {
    using Node = MemoryPhoneNamespace::Node;
    // The members below build the phone as they are initialised, so their order matters: each uses
    // nodes made above it, and location and files need the ids of db and dir.
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
    Node device = mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7"));
    Node data = mem->addPath(mem->addFolder(device, QStringLiteral("Internal")),
                             {QStringLiteral("encrypted_data")});
    Node dir = mem->addFolder(data, QStringLiteral("V"));
    Node db = mem->addFile(data, QStringLiteral("V.db"), patternBytes(5 * kMiB / 2, 1));
    Node sub = mem->addFolder(dir, QStringLiteral("sub"));
    Node file = mem->addFile(sub, QStringLiteral("a.bin"), patternBytes(5 * kMiB / 2, 2));
    PhoneVaultLocation location{QStringLiteral("Pixel 7"), QStringLiteral("V"), mem->idOf(db),
                                mem->idOf(dir)};
    PhoneVaultFiles files{location, QStringLiteral("phone:/V")};
};

// path is taken by value because a coroutine keeps its own copy of it while suspended; files and
// chunks are pointers and must outlive the task. The count is raised chunk by chunk, so it
// survives an exception from a later one.
QCoro::Task<void> streamWhole(PhoneVaultFiles* files, QString path, int* chunks) {
    auto gen = files->read(path);
    for (auto it = co_await gen.begin(); it != gen.end(); co_await ++it)
        ++*chunks;
}

TEST(PhoneGone, everyCallOnTheVaultEndsInTheShellsErrorAndTheVaultNoLongerReaches) {
    ShellPhone::setNamespace(nullptr);
    enum class Gone { before, midRead };
    const struct {
        const char* what;
        Gone gone;
        std::function<QCoro::Task<void>(OnePhone&, int* chunks)> call;
        HResult code;
        int chunksBefore; // chunks a stream handed on before its failure
    } cases[] = {
        {"a folder listed after the phone went", Gone::before,
         [](OnePhone& p, int*) -> QCoro::Task<void> {
             co_await p.files.list(QStringLiteral("phone:/V/sub"));
         },
         kShellNotFound, 0},
        {"a file read whole after the phone went", Gone::before,
         [](OnePhone& p, int*) -> QCoro::Task<void> {
             co_await p.files.readAll(QStringLiteral("phone:/V/sub/a.bin"));
         },
         kShellNotFound, 0},
        {"a file read whole while the phone goes", Gone::midRead,
         [](OnePhone& p, int*) -> QCoro::Task<void> {
             co_await p.files.readAll(QStringLiteral("phone:/V/sub/a.bin"));
         },
         kShellNotReady, 0},
        {"a file streamed while the phone goes", Gone::midRead,
         [](OnePhone& p, int* chunks) {
             return streamWhole(&p.files, QStringLiteral("phone:/V/sub/a.bin"), chunks);
         },
         kShellNotReady, 1},
        {"the database copied after the phone went", Gone::before,
         [](OnePhone& p, int*) -> QCoro::Task<void> {
             co_await fetchPhoneDatabase(p.location, QStringLiteral("phone:/V"));
         },
         kShellNotFound, 0},
        {"the database copied while the phone goes", Gone::midRead,
         [](OnePhone& p, int*) -> QCoro::Task<void> {
             co_await fetchPhoneDatabase(p.location, QStringLiteral("phone:/V"));
         },
         kShellNotReady, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The unplugging is not undone, so every case gets a phone of its own.
        OnePhone phone;
        ShellPhone::setNamespace(phone.mem);
        // The folder is known before the phone goes: the failure is the read's own.
        await(phone.files.list(QStringLiteral("phone:/V")));
        await(phone.files.list(QStringLiteral("phone:/V/sub")));
        // Shows that the false at the end comes from the unplugging.
        ASSERT_TRUE(await(phone.files.reachable()));
        if (c.gone == Gone::before) {
            phone.mem->unplug(phone.device, kShellNotFound);
        } else {
            // Both files are 2.5 MiB and the phone goes at 1.5 MiB. A stream has handed on one
            // chunk by then and fails in the second, hence chunksBefore 1. Both are armed because
            // a case reads either the file or the database.
            phone.mem->unplugWhileReading(phone.file, 3 * kMiB / 2, kShellNotReady);
            phone.mem->unplugWhileReading(phone.db, 3 * kMiB / 2, kShellNotReady);
        }
        int chunks = 0;
        try {
            await(c.call(phone, &chunks));
            ADD_FAILURE() << "no error";
        } catch (const ShellError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
        }
        EXPECT_EQ(chunks, c.chunksBefore);
        EXPECT_FALSE(await(phone.files.reachable()));
    }
    ShellPhone::setNamespace(nullptr);
}

TEST(PhoneGone, theScanFindsNoPhoneWhoseFoldersAreGone) {
    const struct {
        const char* what;
        QString removed; // below the folder that stands for the devices
    } cases[] = {
        {"the phone's own folder", QStringLiteral("/Pixel 7")},
        {"the app's data folder on it", QStringLiteral("/Pixel 7/Internal/com.tavmerk")},
        {"the whole folder of phones", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        const QString phones = temp.path() + QStringLiteral("/phones");
        ASSERT_TRUE(QDir().mkpath(
            phones + QStringLiteral("/Pixel 7/Internal/com.tavmerk/ombrel/encrypted_data")));
        ShellPhone::setNamespace(GioPhoneNamespace::folder(phones));
        // The phone is found while its folders exist, so the empty result below is due to the
        // removal.
        ASSERT_EQ(await(ShellPhone::findPhoneDataFolders()).size(), 1);

        // With removed empty, this is the folder of phones itself: scanning a missing root gives
        // an empty list, not an exception.
        ASSERT_TRUE(QDir(phones + c.removed).removeRecursively());
        EXPECT_TRUE(await(ShellPhone::findPhoneDataFolders()).isEmpty());
    }
    ShellPhone::setNamespace(nullptr);
}

} // namespace
} // namespace ombrel::test
