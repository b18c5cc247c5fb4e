// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching a phone vault's database: copies are read again while they fail the check.

#include "Await.h"
#include "MemoryPhoneNamespace.h"
#include "ShellFailure.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/phone/PhoneDatabaseCopy.h"
#include "core/phone/ShellError.h"
#include "core/phone/ShellPhone.h"
#include "core/store/Persistence.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ombrel::test {
namespace {

// Fetches a vault's database from an in-memory phone and checks how many reads that takes and what
// comes back. SetUp writes a real database on disk, keeps its bytes as the whole copy and half of
// them as the torn one, and puts a V.db node on the phone. The tests script what that node, or a
// reader of their own, delivers and await fetchPhoneDatabase. The outcome is an opened
// PhonePersistence, null when copies arrived but did not pass, or an exception. The namespace is
// static state of ShellPhone, so it is set before a fetch and cleared after each test.
class PhoneDatabaseCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        Persistence disk(temp.path() + QStringLiteral("/vault"));
        ASSERT_TRUE(disk.init());
        // Comes back through the fetched copy as itemsPerRow == 4, which shows that the copy holds
        // this database's data.
        disk.setCfgValue(QStringLiteral("items_per_row"), QStringLiteral("4"));
        disk.close();
        whole = readFile(temp.path() + QStringLiteral("/vault.db"));
        torn = whole.left(whole.size() / 2); // read while the phone was still writing it
        const auto folder = mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7"));
        db = mem->addFile(folder, QStringLiteral("V.db"), torn);
        // The last member, the vault folder's id, stays empty: these fetches get by with dbId.
        location =
            PhoneVaultLocation{QStringLiteral("Pixel 7"), QStringLiteral("V"), mem->idOf(db), {}};
        ShellPhone::setNamespace(mem);
    }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    QTemporaryDir temp;
    QByteArray whole, torn;
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
    MemoryPhoneNamespace::Node db = 0;
    PhoneVaultLocation location;
};

TEST_F(PhoneDatabaseCopy, theFirstWholeCopyOfThreeIsOpened) {
    ASSERT_NE(whole, torn);
    const struct {
        const char* what;
        // Contents for successive opens. The fourth entry of "torn three times" is whole but out
        // of reach: the fetch stops after three reads and returns null.
        QList<QByteArray> copies;
        int opens;
        bool opened;
    } cases[] = {
        {"whole at once", {whole}, 1, true},
        {"whole at the third read", {torn, torn, whole}, 3, true},
        {"torn three times", {torn, torn, torn, whole}, 3, false},
        {"not a database at all", {"hello", "hello", "hello"}, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The node's counter runs on through all cases, so each case looks at the difference.
        const int before = mem->opens(db);
        mem->contentsOnOpen(db, c.copies);
        std::shared_ptr<PhonePersistence> copy =
            await(fetchPhoneDatabase(location, QStringLiteral("phone:/V")));
        EXPECT_EQ(mem->opens(db) - before, c.opens);
        ASSERT_EQ(copy != nullptr, c.opened);
        if (!copy) continue;
        EXPECT_TRUE(copy->opened());
        EXPECT_EQ(copy->vaultPath(), QStringLiteral("phone:/V"));
        EXPECT_EQ(copy->loadVaultCfg().itemsPerRow, 4);
        copy->close();
    }
}

TEST_F(PhoneDatabaseCopy, aReadThatFailsEveryTimeRaisesItsError) {
    // An id the namespace does not hold makes the read itself fail. That ends in an exception,
    // while bytes that were read but are no good database end in null.
    location.dbId = mem->idOf(db) + QStringLiteral("-gone");
    try {
        await(fetchPhoneDatabase(location, QStringLiteral("phone:/V")));
        FAIL() << "no error";
    } catch (const ShellError& error) {
        EXPECT_EQ(describe(error), "SHCreateItemFromIDList 0x80070057: the phone no longer knows "
                                   "this item (was it unplugged?) (0x80070057)");
    }
}

TEST_F(PhoneDatabaseCopy, aReadThatTimedOutIsNotTriedAgain) {
    // A busy phone is asked again; one that let the whole deadline pass is not.
    const struct {
        const char* what;
        std::function<void()> fail;
        int reads;
    } cases[] = {
        {"busy", [] { throw ShellError(ShellOp::read, kShellBusy); }, kPhoneDbAttempts},
        {"the network phone's deadline", [] { throw TimeoutError(QStringLiteral("late")); }, 1},
        {"the USB call's deadline", [] { throw ShellError(ShellOp::read, kShellTimedOut); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reads = std::make_shared<int>(0);
        // A coroutine lambda reads its captures out of the closure, so the closure has to live
        // until the await is over. The count goes up before the throw, so failed reads are counted
        // too.
        ReadPhoneDatabase read = [reads, fail = c.fail]() -> QCoro::Task<QByteArray> {
            ++*reads;
            fail();
            co_return QByteArray();
        };
        EXPECT_THROW(await(fetchPhoneDatabase(read, QStringLiteral("phone:/V"))), OmbrelError);
        EXPECT_EQ(*reads, c.reads);
    }
}

TEST_F(PhoneDatabaseCopy, aReadThatFailsOnceIsRetried) {
    // The number must use up one attempt but not two. A few busy answers would be waited out
    // within a single attempt, and the retry would go untested.
    mem->busyOnOpen(db, 20 + 1); // one attempt gives up on the busy device, the next gets it
    mem->contentsOnOpen(db, {whole});
    std::shared_ptr<PhonePersistence> copy =
        await(fetchPhoneDatabase(location, QStringLiteral("phone:/V")));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->quickCheckOk());
    copy->close();
}

TEST_F(PhoneDatabaseCopy, theProgressOfEachCopyReachesItsSizeOnTheUiThread) {
    // A database of several chunks: the copy reports its size, then what has arrived.
    Persistence disk(temp.path() + QStringLiteral("/big"));
    ASSERT_TRUE(disk.init());
    // Three MiB of text push the file past 3 MiB, so even its half, about 1.5 MiB, is longer than
    // 1 MiB.
    disk.setCfgValue(QStringLiteral("filler"), QString(3 * 1024 * 1024, QLatin1Char('x')));
    disk.close();
    const QByteArray big = readFile(temp.path() + QStringLiteral("/big.db"));
    const QByteArray bigTorn = big.left(big.size() / 2);
    ASSERT_GT(bigTorn.size(), 1024 * 1024);
    mem->limitReadCalls(db, 256 * 1024);

    const struct {
        const char* what;
        QList<QByteArray> copies;
    } cases[] = {
        {"whole at once", {big}},
        {"torn, then whole", {bigTorn, big}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mem->contentsOnOpen(db, c.copies);
        QList<std::pair<qint64, qint64>> reports;
        bool offTheUiThread = false;
        std::shared_ptr<PhonePersistence> copy = await(fetchPhoneDatabase(
            location, QStringLiteral("phone:/V"), [&](qint64 done, qint64 total) {
                // Or-ed in, so that a single report on another thread is remembered to the end.
                offTheUiThread |= QThread::currentThread() != qApp->thread();
                reports.append({done, total});
            }));
        ASSERT_NE(copy, nullptr);
        copy->close();
        EXPECT_FALSE(offTheUiThread);
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), std::make_pair(qint64(big.size()), qint64(big.size())));
        // Every report belongs to one of the copies, and within one copy the count only grows.
        for (qsizetype i = 0; i < reports.size(); ++i) {
            const auto [done, total] = reports[i];
            EXPECT_TRUE(total == big.size() || total == bigTorn.size()) << total;
            EXPECT_LE(done, total);
            // Counts are compared only between neighbours of the same total. Where the torn copy
            // ends and the whole one starts, the total changes and the count may fall back.
            if (i > 0 && reports[i - 1].second == total) {
                EXPECT_GE(done, reports[i - 1].first);
            }
        }
        if (c.copies.size() > 1) {
            EXPECT_EQ(reports.first().second, bigTorn.size());
        }
    }
}

} // namespace
} // namespace ombrel::test
