// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of 10,000 items in a version-3 vault (V2 files, "c3:" descriptions of
// about 13 KB each, holding a 128 x 96 JPEG thumbnail of about 7 KB), as the
// folder model meets it:
//   BM_Floor              select the 10,000 info texts, decrypt them, parse them
//                         with QJsonDocument: the least any sort by a field can cost
//   BM_ListFolder         reloadCurDir: directory listing + stub rows, nothing decoded
//   BM_SortBySize         sortCurDirFileInfo after a fresh listing: every text fetched
//                         (chunks of 500) and decoded on the workers, sorted, and the
//                         positions' background write waited for; the
//                         direction flips each time, so nearly every position changes
//                         and SQLite rewrites nearly every row (inDirIdx is stored
//                         after the description)
//   BM_SortBySizeInPlace  the same sort when the stored order already is the result
// Compare the sorts with BM_Floor (goal: within 1.5 x) and BM_ListFolder with 50 ms.
#include "FixtureVault.h"
#include "VaultBuilder.h"

#include "core/crypto/TextCipher.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

constexpr int kItems = 10000;

struct Folder {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;
    qint64 infoBytes = 0;

    Folder() {
        vault =
            std::make_unique<test::VaultBuilder>(tmp.path(), "bench password", test::VaultKind::v3);
        QList<QByteArray> thumbnails;
        for (unsigned seed = 0; seed < 16; ++seed)
            thumbnails << test::makeJpeg(128, 96, seed, 75);
        Database::Transaction tx(vault->db());
        for (int i = 0; i < kItems; ++i) {
            test::NewItem item{
                .name = QStringLiteral("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg").arg(i),
                .content = "x",
                .type = FileType::pic,
                .createTime = ItemTime::fromFields(2020, 1, 1 + i % 1000, i % 24, i % 60),
                .fileSize = (qint64(i) * 7919) % 5000000,
                .thumbnail = thumbnails[i % thumbnails.size()],
                .picW = 4000,
                .picH = 3000};
            vault->add(vault->name(), item);
        }
        tx.commit();
        Query q(vault->db(), "SELECT sum(length(info)) FROM file_info");
        q.next();
        infoBytes = q.int64(0);
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

// The folder's vault opened as the program opens it; a benchmark closes it when done.
std::shared_ptr<OpenVault> openFolderVault() {
    return test::openFixtureVault(*folder().vault, "bench password");
}

void BM_Floor(benchmark::State& state) {
    const std::shared_ptr<OpenVault> vault = openFolderVault();
    const AesKey key = vault->key();
    for (auto _ : state) {
        int parsed = 0;
        Query q(vault->persistence()->database(), "SELECT info FROM file_info WHERE parentDir = ?");
        q.bind(1, folder().vault->name());
        while (q.next()) {
            const QJsonDocument doc = QJsonDocument::fromJson(decryptTextUtf8(q.utf8(0), *key));
            parsed += doc.isObject();
        }
        if (parsed != kItems) state.SkipWithError("not every text parsed");
    }
    state.counters["avg_info_bytes"] = double(folder().infoBytes) / kItems;
    vault->close();
}

void listInto(VaultFolderModel& model) {
    int count = 0;
    QCoro::waitFor(model.reloadCurDir([&count](int n, int) { count = n; }));
    if (count != kItems) std::abort();
}

void BM_ListFolder(benchmark::State& state) {
    VaultFolderModel model(openFolderVault());
    for (auto _ : state)
        listInto(model);
    model.vault().close();
}

void sortAndStore(VaultFolderModel& model) {
    if (!QCoro::waitFor(model.sortCurDirFileInfo())) std::abort();
    model.vault().persistence()->waitForPendingWrite();
}

void sortBench(benchmark::State& state, bool flip) {
    VaultFolderModel model(openFolderVault());
    model.vaultCfg.sortingMode = 2;
    listInto(model);
    sortAndStore(model); // the stored order is now by size
    for (auto _ : state) {
        state.PauseTiming();
        if (flip) model.vaultCfg.sortingMode = -model.vaultCfg.sortingMode;
        listInto(model);
        state.ResumeTiming();
        sortAndStore(model);
    }
    model.vault().close();
}

void BM_SortBySize(benchmark::State& state) {
    sortBench(state, true);
}
void BM_SortBySizeInPlace(benchmark::State& state) {
    sortBench(state, false);
}

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SortBySize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SortBySizeInPlace)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
