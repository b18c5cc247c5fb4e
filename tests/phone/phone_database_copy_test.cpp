// Fetching a phone vault's database: copies are read again while they fail the check.

#include "Await.h"
#include "MemoryPhoneNamespace.h"
#include "TempDir.h"
#include "phone/PhoneDatabaseCopy.h"
#include "phone/ShellError.h"
#include "phone/ShellPhone.h"
#include "store/Persistence.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

class PhoneDatabaseCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        Persistence disk(temp.path() + QStringLiteral("/vault"));
        ASSERT_TRUE(disk.init());
        disk.setCfgValue(QStringLiteral("items_per_row"), QStringLiteral("4"));
        disk.close();
        whole = readFile(temp.path() + QStringLiteral("/vault.db"));
        torn = whole.left(whole.size() / 2); // read while the phone was still writing it
        const auto folder = mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Pixel 7"));
        db = mem->addFile(folder, QStringLiteral("V.db"), torn);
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
    location.dbId = mem->idOf(db) + QStringLiteral("-gone");
    try {
        await(fetchPhoneDatabase(location, QStringLiteral("phone:/V")));
        FAIL() << "no error";
    } catch (const ShellError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("failed: 0x")));
    }
}

TEST_F(PhoneDatabaseCopy, aReadThatFailsOnceIsRetried) {
    mem->busyOnOpen(db, 20 + 1); // one attempt gives up on the busy device, the next gets it
    mem->contentsOnOpen(db, {whole});
    std::shared_ptr<PhonePersistence> copy =
        await(fetchPhoneDatabase(location, QStringLiteral("phone:/V")));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->quickCheckOk());
    copy->close();
}

} // namespace
} // namespace ombrel::test
