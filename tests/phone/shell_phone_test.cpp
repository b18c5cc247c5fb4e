// SPDX-License-Identifier: GPL-3.0-or-later
// Finding phones' data folders and vaults, and the job queue.

#include "Await.h"
#include "PhoneLayouts.h"
#include "ShellFailure.h"
#include "core/phone/ShellCalls.h"
#include "core/phone/ShellPhone.h"

#include <gtest/gtest.h>

#include <QHash>

#include <functional>
#include <optional>

namespace ombrel::test {
namespace {

// Searches phones for the app's data folder and the vaults in it, and runs phone calls as queued
// jobs. findPhoneDataFolders goes from a phone through its storages along the chain com.tavmerk,
// ombrel, encrypted_data; its result is the starting folder for listVaultNames and findVaultIn,
// which look for a folder with a .db file of the same name beside it. PhoneFinding runs these over
// two kinds of namespace, MemoryPhone covers failures, duplicates, call counts and job order, and
// the last test asks the machine's own MTP devices.
const QString pixel = QStringLiteral("Pixel 7");

// n folders of the same name inside one another. The default is a name of the chain, so the search
// follows every step and only the depth limit can stop it.
QStringList chainOf(int n, const QString& name = QStringLiteral("ombrel")) {
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << name;
    return names;
}

// The parameter names the kind of namespace; the tests reach it only through handles and ids, so
// the same expectations hold for both.
class PhoneFinding : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        layout = makeLayout(GetParam());
        ShellPhone::setNamespace(layout->ns());
        data =
            layout->dataFolder(layout->folder(layout->device(pixel), QStringLiteral("Internal")));
    }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    PickedFolder picked() const { return PickedFolder{pixel, layout->id(data)}; }

    std::unique_ptr<PhoneLayout> layout;
    QString data; // handle of the phone's "encrypted_data"
};

// Puts a tablet with two data folders and two devices without a usable one beside the Pixel from
// SetUp. A phone gives at most one entry, and one without a complete chain gives none.
TEST_P(PhoneFinding, aPhoneWithTwoStoragesGivesItsFirstDataFolder) {
    const QString tablet = layout->device(QStringLiteral("Tablet"));
    const QString first = layout->dataFolder(layout->folder(tablet, QStringLiteral("A card")));
    layout->dataFolder(layout->folder(tablet, QStringLiteral("B internal")));
    layout->device(QStringLiteral("Camera")); // no storage at all
    const QString broken =
        layout->folder(layout->device(QStringLiteral("Watch")), QStringLiteral("Storage"));
    layout->path(broken,
                 {QStringLiteral("com.tavmerk"), QStringLiteral("ombrel")}); // chain cut short
    // A file named encrypted_data does not count as the data folder.
    layout->file(layout->path(broken, {QStringLiteral("com.tavmerk")}),
                 QStringLiteral("encrypted_data"), "a file");

    const auto found = await(ShellPhone::findPhoneDataFolders());
    EXPECT_EQ(found, (QList<PickedFolder>{{pixel, layout->id(data)},
                                          {QStringLiteral("Tablet"), layout->id(first)}}));
}

struct NamesCase {
    const char* what;
    std::function<void(PhoneLayout&, const QString& data)> lay;
    QStringList expected;
};

// A level with pairs gives all of them and is not descended. A level without pairs is: at the top
// the search follows the chain's names if there are any, else every folder; further down it
// follows only the chain's names.
TEST_P(PhoneFinding, listVaultNamesFollowsTheDescentRule) {
    const QString V = QStringLiteral("V"), X = QStringLiteral("X");
    const std::vector<NamesCase> cases = {
        {"only folder and database pairs count",
         [](PhoneLayout& l, const QString& d) {
             l.vault(d, QStringLiteral("A"));
             l.folder(d, QStringLiteral("B"));
             l.file(d, QStringLiteral("C.db"), "c");
         },
         {QStringLiteral("A")}},
        {"every pair of a level, in order",
         [](PhoneLayout& l, const QString& d) {
             l.vault(d, QStringLiteral("A"));
             l.vault(d, QStringLiteral("B"));
         },
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"a level with pairs is not descended",
         [](PhoneLayout& l, const QString& d) {
             l.vault(d, QStringLiteral("A"));
             // encrypted_data is a chain name and would be followed if A were not found at the
             // top.
             l.vault(l.folder(d, QStringLiteral("encrypted_data")), QStringLiteral("B"));
         },
         {QStringLiteral("A")}},
        {"only the chain's names are followed when the top has one",
         [](PhoneLayout& l, const QString& d) {
             l.folder(d, QStringLiteral("encrypted_data"));
             // x is passed over because encrypted_data exists beside it, even though that one is
             // empty.
             l.vault(l.folder(d, QStringLiteral("x")), QStringLiteral("X"));
         },
         {}},
        {"every folder of the top when none is on the chain",
         [](PhoneLayout& l, const QString& d) {
             l.folder(d, QStringLiteral("w"));
             l.vault(l.folder(d, QStringLiteral("x")), QStringLiteral("X"));
         },
         {X}},
        {"below the top only the chain's names are followed",
         [](PhoneLayout& l, const QString& d) {
             // x is entered because the top has no chain name; y is below the top and not on the
             // chain, so V stays unseen.
             l.vault(l.path(d, {QStringLiteral("x"), QStringLiteral("y")}), QStringLiteral("V"));
         },
         {}},
        {"a chain name below the top is followed",
         [](PhoneLayout& l, const QString& d) {
             l.vault(l.path(d, {QStringLiteral("x"), QStringLiteral("com.tavmerk")}),
                     QStringLiteral("V"));
         },
         {V}},
        {"depth 5 is searched",
         [](PhoneLayout& l, const QString& d) {
             // The data folder is depth 0, so five nested folders put the pair at depth 5, the
             // last one searched.
             l.vault(l.path(d, chainOf(5)), QStringLiteral("V"));
         },
         {V}},
        {"depth 6 is not",
         [](PhoneLayout& l, const QString& d) {
             l.vault(l.path(d, chainOf(6)), QStringLiteral("V"));
         },
         {}},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh phone per case, since the layouts would otherwise pile up in one data folder. It
        // takes the place of the namespace from SetUp.
        auto fresh = makeLayout(GetParam());
        ShellPhone::setNamespace(fresh->ns());
        const QString d =
            fresh->dataFolder(fresh->folder(fresh->device(pixel), QStringLiteral("Internal")));
        c.lay(*fresh, d);
        EXPECT_EQ(await(ShellPhone::listVaultNames(PickedFolder{pixel, fresh->id(d)})), c.expected);
    }
}

// The order of the wanted names decides, not the order of folders on the phone: L, V gives L, and
// V, L gives V.
TEST_P(PhoneFinding, findVaultInTakesTheFirstWantedNameThatExists) {
    const QString deep = layout->path(data, {QStringLiteral("com.tavmerk")});
    QHash<QString, PhoneVaultLocation> at;
    for (const QString& name : {QStringLiteral("L"), QStringLiteral("V")}) {
        const QString dir = layout->folder(deep, name);
        const QString db = layout->file(deep, name + QStringLiteral(".db"), "db");
        at[name] = PhoneVaultLocation{pixel, name, layout->id(db), layout->id(dir)};
    }
    // Wanting W must not end the search: without a folder it is no vault, so W, V gives V, and W
    // alone gives nothing.
    layout->file(data, QStringLiteral("W.db"), "no folder beside it");
    const QString L = QStringLiteral("L"), V = QStringLiteral("V"), W = QStringLiteral("W");
    const std::vector<std::pair<QStringList, std::optional<PhoneVaultLocation>>> cases = {
        {{L, V}, at[L]}, {{V, L}, at[V]}, {{W, V}, at[V]}, {{W}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto& [names, expected] : cases) {
        SCOPED_TRACE(names.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(await(ShellPhone::findVaultIn(picked(), names)), expected);
    }
}

TEST_P(PhoneFinding, findVaultInSearchesDownToDepthFive) {
    for (const int depth : {0, 1, 5, 6}) {
        SCOPED_TRACE(depth);
        auto fresh = makeLayout(GetParam());
        ShellPhone::setNamespace(fresh->ns());
        const QString d =
            fresh->dataFolder(fresh->folder(fresh->device(pixel), QStringLiteral("Internal")));
        // At depth 0 the list of names is empty and the pair lies directly in the data folder.
        const QString parent = fresh->path(d, chainOf(depth));
        const QString dir = fresh->folder(parent, QStringLiteral("V"));
        const QString db = fresh->file(parent, QStringLiteral("V.db"), "db");
        const PickedFolder folder{QStringLiteral("picked name"), fresh->id(d)};
        const auto found =
            await(ShellPhone::findVaultIn(folder, {QStringLiteral("Q"), QStringLiteral("V")}));
        if (depth <= 5) {
            // The device's own name, found by walking up from the vault.
            EXPECT_EQ(found, (PhoneVaultLocation{pixel, QStringLiteral("V"), fresh->id(db),
                                                 fresh->id(dir)}));
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Namespaces, PhoneFinding, ::testing::Values("memory", "folder"),
                         [](const auto& p) { return p.param; });

// What only a namespace in memory can show: drives, failures, duplicate names, call counts.
class MemoryPhone : public ::testing::Test {
protected:
    using Node = MemoryPhoneNamespace::Node;
    void SetUp() override { ShellPhone::setNamespace(mem); }
    void TearDown() override { ShellPhone::setNamespace(nullptr); }

    Node dataFolderOn(Node storage) {
        return mem->addPath(storage, {QStringLiteral("com.tavmerk"), QStringLiteral("ombrel"),
                                      QStringLiteral("encrypted_data")});
    }

    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
};

TEST_F(MemoryPhone, thisPcWithOnlyDrivesHasNoPhones) {
    for (const char* drive : {"Local Disk (C:)", "Data (D:)"}) {
        const Node d =
            mem->addFolder(MemoryPhoneNamespace::thisPc, QString::fromLatin1(drive), true);
        dataFolderOn(d); // even a drive with the chain is no phone
    }
    EXPECT_TRUE(await(ShellPhone::findPhoneDataFolders()).isEmpty());
}

TEST_F(MemoryPhone, aFailingPhoneOrStorageIsSkipped) {
    const Node broken = mem->addFolder(MemoryPhoneNamespace::thisPc, QStringLiteral("Broken"));
    dataFolderOn(mem->addFolder(broken, QStringLiteral("Internal")));
    // Listing this phone fails, although it has a complete chain; the scan goes on with the next
    // phone.
    mem->failChildren(broken, kShellNotReady);

    const Node pixel7 = mem->addFolder(MemoryPhoneNamespace::thisPc, pixel);
    const Node card = mem->addFolder(pixel7, QStringLiteral("Card"));
    dataFolderOn(card);
    // The same one level down: the Pixel's first storage fails, and its second one supplies the
    // folder.
    mem->failChildren(card, kShellFail);
    const Node internal = dataFolderOn(mem->addFolder(pixel7, QStringLiteral("Internal")));

    EXPECT_EQ(await(ShellPhone::findPhoneDataFolders()),
              (QList<PickedFolder>{{pixel, mem->idOf(internal)}}));

    // Failures are skipped only below This PC. If the list of devices itself cannot be read, the
    // error comes out; an empty result would look like no phone connected.
    mem->failChildren(MemoryPhoneNamespace::thisPc, kShellAccessDenied);
    try {
        await(ShellPhone::findPhoneDataFolders());
        FAIL() << "listing This PC failed";
    } catch (const ShellError& e) {
        EXPECT_EQ(describe(e),
                  "BindToHandler(EnumItems) 0x80070005: the phone refused access (0x80070005)");
    }
}

TEST_F(MemoryPhone, theLastOfSeveralSameNamesWins) {
    const Node phone = mem->addFolder(MemoryPhoneNamespace::thisPc, pixel);
    const Node storage = mem->addFolder(phone, QStringLiteral("Internal"));
    const Node tavmerk = mem->addFolder(storage, QStringLiteral("com.tavmerk"));
    mem->addPath(tavmerk, {QStringLiteral("ombrel"), QStringLiteral("encrypted_data")});
    // A second ombrel folder under the same com.tavmerk. It comes later, so its data folder is the
    // one expected.
    const Node data =
        mem->addPath(tavmerk, {QStringLiteral("ombrel"), QStringLiteral("encrypted_data")});
    // The last entry called com.tavmerk is this file, yet the folder before it is still used: the
    // last of the folders wins.
    mem->addFile(storage, QStringLiteral("com.tavmerk"), "a file of the same name is no link");

    EXPECT_EQ(await(ShellPhone::findPhoneDataFolders()),
              (QList<PickedFolder>{{pixel, mem->idOf(data)}}));

    // Two pairs named V. Folder and database are both taken from the later pair, so they belong
    // together.
    mem->addFolder(data, QStringLiteral("V"));
    mem->addFile(data, QStringLiteral("V.db"), "first");
    const Node dir = mem->addFolder(data, QStringLiteral("V"));
    const Node db = mem->addFile(data, QStringLiteral("V.db"), "second");
    const auto found =
        await(ShellPhone::findVaultIn(PickedFolder{pixel, mem->idOf(data)}, {QStringLiteral("V")}));
    EXPECT_EQ(found,
              (PhoneVaultLocation{pixel, QStringLiteral("V"), mem->idOf(db), mem->idOf(dir)}));
}

TEST_F(MemoryPhone, aSearchListsEachVisitedFolderOnce) {
    const Node storage = mem->addFolder(mem->addFolder(MemoryPhoneNamespace::thisPc, pixel),
                                        QStringLiteral("Internal"));
    const Node data = dataFolderOn(storage);
    const Node x = mem->addFolder(data, QStringLiteral("x"));
    const Node y = mem->addFolder(data, QStringLiteral("y"));
    mem->addFolder(y, QStringLiteral("V"));
    mem->addFile(y, QStringLiteral("V.db"), "db");

    const PickedFolder folder{pixel, mem->idOf(data)};
    EXPECT_EQ(await(ShellPhone::listVaultNames(folder)), QStringList{QStringLiteral("V")});
    EXPECT_TRUE(await(ShellPhone::findVaultIn(folder, {QStringLiteral("V")})).has_value());
    // Two searches ran, so 2 means one listing per folder and search. Both x and y are visited
    // because data has neither a pair nor a chain name.
    for (const Node n : {data, x, y})
        EXPECT_EQ(mem->childrenCalls(n), 2) << n;
}

// Jobs finish in the order they were asked for, and a failed one lets the next run.
TEST_F(MemoryPhone, jobsRunOneAtATimeInOrder) {
    const Node phone = mem->addFolder(MemoryPhoneNamespace::thisPc, pixel);
    const Node slow = mem->addFile(phone, QStringLiteral("slow.bin"), "slow bytes");
    // Makes the first job the slowest, so that a job overtaking it would show in the order.
    mem->busyOnOpen(slow, 3); // 300 ms on the worker

    QStringList finished;
    // Records a job's result or error text at the moment it ends. Everything is passed in as a
    // parameter, because a coroutine copies its parameters but not the closure.
    const auto note = [](QCoro::Task<QString> t, QStringList* into) -> QCoro::Task<void> {
        QString what;
        try {
            what = co_await std::move(t);
        } catch (const ShellError& e) {
            what = describe(e);
        }
        into->append(what);
    };
    const auto read = [](QString id) -> QCoro::Task<QString> {
        auto job = ShellPhone::readAll(id);
        co_return QString::fromLatin1(co_await std::move(job));
    };
    const auto list = [](QString id) -> QCoro::Task<QString> {
        auto job = ShellPhone::list(id);
        const QList<ShellEntry> children = co_await std::move(job);
        co_return QStringLiteral("%1 children").arg(children.size());
    };
    // A QCoro task starts running when it is called, so these three lines queue the jobs in this
    // order before anything is awaited.
    auto first = note(read(mem->idOf(slow)), &finished);
    auto second = note(list(QStringLiteral("not an id")), &finished);
    auto third = note(list(mem->idOf(phone)), &finished);
    EXPECT_TRUE(finished.isEmpty()); // nothing runs on the UI thread
    // The last job is awaited first: if the queue keeps its order, the other two have ended by
    // then as well.
    await(std::move(third));
    await(std::move(first));
    await(std::move(second));
    // The bad id gives its error in second place and the third job still runs; it counts slow.bin
    // as the one child.
    EXPECT_EQ(finished,
              (QStringList{QStringLiteral("slow bytes"),
                           QStringLiteral("SHCreateItemFromIDList 0x80070057: the phone no "
                                          "longer knows this item (was it unplugged?) "
                                          "(0x80070057)"),
                           QStringLiteral("1 children")}));
}

} // namespace
} // namespace ombrel::test

namespace ombrel::test {
namespace {

// Without a phone (and possibly without a running MTP backend) This PC is just empty.
TEST(MtpPhones, noPhoneMeansNoDataFolders) {
    // Runs against the machine's real devices, so their number is unknown and the loop may run
    // zero times.
    const auto mtp = GioPhoneNamespace::mtp();
    for (const ShellEntry& device : detail::children(*mtp, kThisPcId)) {
        EXPECT_TRUE(device.isFolder);
        EXPECT_EQ(detail::deviceName(*mtp, device.id), device.name);
    }
    // Only that it does not throw can be expected, as a connected phone may well have a data
    // folder.
    EXPECT_NO_THROW(detail::findPhoneDataFolders(*mtp));
}

} // namespace
} // namespace ombrel::test
