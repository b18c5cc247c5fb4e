// SPDX-License-Identifier: GPL-3.0-or-later
// The vault grid as a user meets it, offscreen, over a version-3 vault whose root
// holds 10,000 pictures (V2 files, 240 x 180 JPEG thumbnails of about 10 KB):
//   BM_OpenToFirstPaint  database opened, root listed (reloadCurDir), page made and
//                        shown, until the grid's first paint has finished. Goal:
//                        under 300 ms. Counters: listed_ms, the part until the
//                        listing is done; filled_ms, until every tile on screen
//                        also shows its thumbnail.
//   BM_EnterVaultToFirstPaint  the same through the vault screen as entering it
//                        makes it (database, key check, settings, listing, window
//                        shape, tile size), until the grid has painted the listed
//                        folder. Goal: under 300 ms.
//   BM_ScrollToBottom    the grid (1000 x 700, four columns) scrolled from top to
//                        bottom a third of its height per frame, each frame painted
//                        with the tiles' records and thumbnails made on the way.
//                        Counter fps: frames per second.
#include "Await.h"
#include "FixtureVault.h"
#include "PaintWatch.h"
#include "VaultBuilder.h"

#include "core/app/S.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Database.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultScreen.h"
#include "gui/vault/VaultTileDelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

constexpr int kItems = 10000;

// Strong, so that the vault screen has no reminder to show.
const QString kPassword = QStringLiteral("Bench#Password1");

struct BigVault {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;
    VaultSecrets secrets;

    BigVault() {
        vault = std::make_unique<test::VaultBuilder>(tmp.path(), kPassword, test::VaultKind::v3);
        secrets = deriveVaultSecretsNow(kPassword, *saltOfVaultName(vault->name()));
        QList<QByteArray> thumbnails;
        for (unsigned seed = 0; seed < 16; ++seed)
            thumbnails << test::makeJpeg(240, 180, seed, 75);
        Database::Transaction tx(vault->db());
        for (int i = 0; i < kItems; ++i) {
            test::NewItem item{.name = QStringLiteral("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg").arg(i),
                               .content = "x",
                               .type = FileType::pic,
                               .thumbnail = thumbnails[i % thumbnails.size()],
                               .picW = 4000,
                               .picH = 3000};
            vault->add(vault->name(), item);
        }
        tx.commit();
        vault->db().close();
    }
};

BigVault& bigVault() {
    static BigVault v;
    return v;
}

// The vault's root listed in a shown grid page, with the session and folder it shows.
struct OpenGrid {
    std::shared_ptr<OpenVault> session;
    std::unique_ptr<VaultFolderModel> folder;
    std::unique_ptr<VaultGridPage> page;

    ~OpenGrid() {
        page.reset();
        folder.reset();
        session->close();
    }
};

// Opens the vault's root in a shown page; the page's first paint has finished.
// `listedNs` gets the time to the end of the listing.
std::unique_ptr<OpenGrid> openPage(qint64* listedNs = nullptr) {
    QElapsedTimer clock;
    clock.start();
    auto open = std::make_unique<OpenGrid>();
    open->session = test::openFixtureVault(*bigVault().vault, kPassword);
    open->folder = std::make_unique<VaultFolderModel>(open->session);
    test::await(open->folder->reloadCurDir({}));
    if (listedNs) *listedNs += clock.nsecsElapsed();
    open->page = std::make_unique<VaultGridPage>(*open->folder, 0);
    VaultGridPage& page = *open->page;
    PaintWatch watch;
    page.gridView()->viewport()->installEventFilter(&watch);
    page.resize(1000, 700);
    page.show();
    page.onSizeChanged();
    page.rebuild();
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    page.gridView()->viewport()->removeEventFilter(&watch);
    return open;
}

bool screenFilled(const OpenGrid& open) {
    QListView* grid = open.page->gridView();
    const QList<CurDirEntry>& items = open.folder->curDirItems;
    const QRect shown = grid->viewport()->rect();
    for (int row = grid->indexAt(QPoint(1, 1)).row(); row >= 0 && row < items.size(); ++row) {
        const QModelIndex index = grid->model()->index(row, 0);
        if (!grid->visualRect(index).intersects(shown)) break;
        if (!VaultTileDelegate::tileReady(*items[row], open.page->tileSize().itemWidth)) return false;
    }
    return true;
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    double filledMs = 0;
    qint64 listedNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto open = openPage(&listedNs);
        state.PauseTiming();
        while (!screenFilled(*open)) QCoreApplication::processEvents();
        filledMs += double(clock.nsecsElapsed()) / 1e6;
        open.reset();
        state.ResumeTiming();
    }
    state.counters["filled_ms"] = benchmark::Counter(filledMs / double(state.iterations()));
    state.counters["listed_ms"] = benchmark::Counter(double(listedNs) / 1e6 / double(state.iterations()));
}

void BM_EnterVaultToFirstPaint(benchmark::State& state) {
    const BigVault& big = bigVault();
    for (auto _ : state) {
        // As the calculator's lookup hands it over: the secrets derived, nothing opened.
        VaultHit hit;
        hit.folderName = big.vault->name();
        hit.dataDir = QFileInfo(big.vault->vaultPath()).path();
        hit.secrets = big.secrets;
        const std::shared_ptr<OpenVault> session = OpenVault::make(secureUtf8(kPassword), std::move(hit));
        auto screen = std::make_unique<VaultScreen>(session, 0, [] {});
        QListView* grid = screen->page()->gridView();
        PaintWatch watch;
        grid->viewport()->installEventFilter(&watch);
        screen->resize(1000, 760);
        screen->show();
        while (!(watch.painted && grid->model()->rowCount() == kItems)) {
            if (grid->model()->rowCount() != kItems) watch.painted = false; // a paint of the empty grid
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.PauseTiming();
        grid->viewport()->removeEventFilter(&watch);
        screen.reset();
        session->close();
        state.ResumeTiming();
    }
}

void BM_ScrollToBottom(benchmark::State& state) {
    auto open = openPage();
    VaultGridPage* page = open->page.get();
    QScrollBar* bar = page->gridView()->verticalScrollBar();
    const int step = page->gridView()->viewport()->height() / 3;
    qint64 frames = 0;
    qint64 wallNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ThumbnailCache::instance().clear();
        bar->setValue(0);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        for (int value = 0; value <= bar->maximum() + step - 1; value += step) {
            bar->setValue(std::min(value, bar->maximum()));
            page->gridView()->viewport()->repaint();
            QCoreApplication::processEvents(); // the tile work and its repaint
            ++frames;
        }
        wallNs += clock.nsecsElapsed();
    }
    qint64 loaded = 0;
    for (const CurDirEntry& item : std::as_const(open->folder->curDirItems)) loaded += item->info->loaded();
    state.counters["fps"] = benchmark::Counter(double(frames) * 1e9 / double(wallNs));
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
    // Every tile passed on the way has been drawn with its record: the frames did the work.
    state.counters["loaded"] = benchmark::Counter(double(loaded));
    open.reset();
}

BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_EnterVaultToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ScrollToBottom)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    S::load(QStringLiteral("en"));
    applyOmbrelTheme(app);
    benchmark::Initialize(&argc, argv);
    bigVault();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
