// SPDX-License-Identifier: GPL-3.0-or-later
// Folders of 10,000 and of 100,000 pictures in version-3 vaults (V2 files, "c3:"
// descriptions of about 13 KB, each holding a 128 x 96 JPEG thumbnail), stored in
// name order, opened and sorted in a shown grid page (1000 x 700, offscreen) the
// way the vault screen does it, all in one run:
//   BM_Floor/N        select the N descriptions, decrypt and parse them on one
//                     thread: the least any sort by a field can cost.
//   BM_OpenAndSort/N  open: database opened, root listed into the page, until the
//                     grid's first paint (open_ms; goal under 300 at 100,000);
//                     sort by size (order changed, positions written) until the
//                     sorted grid has painted (sort_ms, and sort_vs_floor = sort_ms /
//                     BM_Floor's time; goal at most 1.0) and until its positions are
//                     stored (write_ms, in the background); sort back by name
//                     (sort_back_ms). max_stall_ms: the longest the UI thread spent
//                     in one event without returning to the event loop during all
//                     of it (goal: under 50). rss_mb: the process's resident memory
//                     with the folder open and sorted; rss_item_b: what the open
//                     folder adds to it, per item.
#include "EventWait.h"
#include "FixtureVault.h"
#include "PaintWatch.h"
#include "VaultBuilder.h"

#include "core/app/S.h"
#include "core/crypto/TextCipher.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>

using namespace ombrel;

namespace {

// The application, timing every event it delivers from the event loop itself.
class StallWatch : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    qint64 longestNs = 0;
    QString longest; // the receiver's class and the event's type

    bool notify(QObject* receiver, QEvent* event) override {
        if (!watching || _depth > 0) return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        if (clock.nsecsElapsed() > longestNs) {
            longestNs = clock.nsecsElapsed();
            longest = QString::fromLatin1(receiver->metaObject()->className()) + u' ' +
                      QString::number(int(event->type()));
        }
        --_depth;
        return result;
    }

private:
    int _depth = 0;
};

StallWatch* watch() {
    return static_cast<StallWatch*>(QCoreApplication::instance());
}

struct BigFolder {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;

    explicit BigFolder(int items) {
        vault =
            std::make_unique<test::VaultBuilder>(tmp.path(), "bench password", test::VaultKind::v3);
        QList<QByteArray> thumbnails;
        for (unsigned seed = 0; seed < 16; ++seed)
            thumbnails << test::makeJpeg(128, 96, seed, 75);
        for (int start = 0; start < items; start += 5000) {
            Database::Transaction tx(vault->db());
            for (int i = start; i < std::min(items, start + 5000); ++i) {
                test::NewItem item{
                    .name = QStringLiteral("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg")
                                .arg(i, 6, 10, QLatin1Char('0')),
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
        }
        vault->db().close();
        // As the vault's first open leaves it, with its listing index built.
        Persistence::prepareFile(vault->vaultPath());
    }
};

BigFolder& folderOf(int items) {
    static std::map<int, std::unique_ptr<BigFolder>> folders;
    auto& f = folders[items];
    if (!f) f = std::make_unique<BigFolder>(items);
    return *f;
}

std::map<int, double> floorMs;

void BM_Floor(benchmark::State& state) {
    const int items = int(state.range(0));
    const test::VaultBuilder& v = *folderOf(items).vault;
    Persistence persistence(v.vaultPath());
    persistence.init();
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        int parsed = 0;
        Query q(persistence.database(), "SELECT info FROM file_info WHERE parentDir = ?");
        q.bind(1, v.name());
        while (q.next())
            parsed += QJsonDocument::fromJson(decryptTextUtf8(q.utf8(0), *v.key())).isObject();
        if (parsed != items) state.SkipWithError("not every text parsed");
        totalMs += double(clock.nsecsElapsed()) / 1e6;
    }
    floorMs[items] = totalMs / double(state.iterations());
}

double residentMb() {
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// As the vault screen enters a vault: the database opened, then the root listed into the grid.
QCoro::Task<void> openAndList(VaultFolderModel& folder, VaultGridPage& page) {
    if ((co_await folder.vault().open()).has_value()) std::abort();
    co_await folder.reloadCurDir([&page](int, int) { page.rebuild(); });
}

void BM_OpenAndSort(benchmark::State& state) {
    const int items = int(state.range(0));
    const test::VaultBuilder& v = *folderOf(items).vault;
    double openMs = 0, sortMs = 0, writeMs = 0, backMs = 0, rss = 0, rssItem = 0;
    qint64 stallNs = 0;
    for (auto _ : state) {
        const double baseMb = residentMb();
        watch()->longestNs = 0;
        watch()->watching = true;
        std::unique_ptr<VaultFolderModel> folder;
        std::unique_ptr<VaultGridPage> page;
        PaintWatch painted;
        QElapsedTimer clock;
        clock.start();
        runUntil(
            [&] {
                folder = std::make_unique<VaultFolderModel>(
                    test::fixtureSession(v, QStringLiteral("bench password")));
                page = std::make_unique<VaultGridPage>(*folder, 0);
                page->gridView()->viewport()->installEventFilter(&painted);
                page->resize(1000, 700);
                page->show();
                page->onSizeChanged();
                auto opening = openAndList(*folder, *page);
            },
            [&] {
                return painted.painted && page && page->gridView()->model()->rowCount() == items;
            });
        openMs += double(clock.nsecsElapsed()) / 1e6;

        // A sort: from the request to the sorted grid painted, then to its positions stored.
        const auto sortBy = [&](int mode) {
            bool swapped = false;
            const QMetaObject::Connection c =
                QObject::connect(folder.get(), &VaultFolderModel::curDirItemsChanged, [&] {
                    swapped = true;
                    painted.painted = false;
                });
            clock.restart();
            runUntil(
                [&folder, mode] {
                    folder->vaultCfg.sortingMode = mode;
                    auto sorting = folder->sortCurDirFileInfo();
                },
                [&] { return swapped && painted.painted; });
            QObject::disconnect(c);
            const double shownMs = double(clock.nsecsElapsed()) / 1e6;
            waitUntil([&folder] { return !folder->vault().persistence()->writePending(); });
            return std::pair{shownMs, double(clock.nsecsElapsed()) / 1e6};
        };
        const auto [shown, stored] = sortBy(2);
        sortMs += shown;
        writeMs += stored;
        backMs += sortBy(4).first;
        watch()->watching = false;
        if (watch()->longestNs > stallNs)
            state.SetLabel(("longest: " + watch()->longest).toStdString());
        stallNs = std::max(stallNs, watch()->longestNs);

        state.PauseTiming();
        const double openMb = residentMb();
        rss += openMb;
        rssItem += (openMb - baseMb) * 1024 * 1024 / items;
        page.reset();
        folder->vault().close();
        folder.reset();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["open_ms"] = openMs / n;
    state.counters["sort_ms"] = sortMs / n;
    state.counters["sort_vs_floor"] = floorMs.count(items) ? sortMs / n / floorMs[items] : 0;
    state.counters["write_ms"] = writeMs / n;
    state.counters["sort_back_ms"] = backMs / n;
    state.counters["max_stall_ms"] = double(stallNs) / 1e6;
    state.counters["rss_mb"] = rss / n;
    state.counters["rss_item_b"] = rssItem / n;
}

BENCHMARK(BM_Floor)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(BM_OpenAndSort)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StallWatch app(argc, argv);
    S::load(QStringLiteral("en"));
    applyOmbrelTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
