// Opening a vault of 10,000 pictures (version 3, V2 files, descriptions with 128 x 96
// thumbnails) to the first paint of its grid (1000 x 700, offscreen), the way the vault
// screen does it, from the two places it can be in one run:
//   BM_OpenToGrid/disk   the database opened in place, the folder listed on disk.
//   BM_OpenToGrid/phone  the same vault inside a phone's data folder, reached through
//                        the folder namespace (GIO over file://, the phone worker): the
//                        database fetched whole and checked, the folder listed through
//                        the phone. phone_vs_disk = its time / the disk time (goal at
//                        most 1.5).
#include "PaintWatch.h"
#include "VaultBuilder.h"

#include "Await.h"
#include "app/OmbrelTheme.h"
#include "app/S.h"
#include "phone/GioPhoneNamespace.h"
#include "phone/PhoneDatabaseCopy.h"
#include "phone/PhoneVaultFiles.h"
#include "phone/ShellPhone.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"
#include "vault/VaultInteractiveViewPage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace ombrel;

namespace {

constexpr int kItems = 10000;

struct PhoneWithVault {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;
    std::optional<PhoneVaultLocation> location;

    PhoneWithVault() {
        const QString data =
            tmp.path() +
            QStringLiteral("/Pixel 7/Internal shared storage/com.tavmerk/ombrel/encrypted_data");
        QDir().mkpath(data);
        vault = std::make_unique<test::VaultBuilder>(data, "bench password", test::VaultKind::v3);
        QList<QByteArray> thumbnails;
        for (unsigned seed = 0; seed < 16; ++seed)
            thumbnails << test::makeJpeg(128, 96, seed, 75);
        Database::Transaction tx(vault->db());
        for (int i = 0; i < kItems; ++i) {
            test::NewItem item{.name = QStringLiteral("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg")
                                           .arg(i, 6, 10, QLatin1Char('0')),
                               .content = "x",
                               .type = FileType::pic,
                               .createTime =
                                   ItemTime::fromFields(2020, 1, 1 + i % 1000, i % 24, i % 60),
                               .fileSize = (qint64(i) * 7919) % 5000000,
                               .thumbnail = thumbnails[i % thumbnails.size()],
                               .picW = 4000,
                               .picH = 3000};
            vault->add(vault->name(), item);
        }
        tx.commit();
        vault->db().close();
        ShellPhone::setNamespace(GioPhoneNamespace::folder(tmp.path()));
        // Found once, as the calculator's lookup does before the vault is entered.
        const QList<PickedFolder> phones = test::await(ShellPhone::findPhoneDataFolders());
        if (phones.size() != 1) qFatal("the phone is not found");
        location = test::await(ShellPhone::findVaultIn(phones[0], {vault->name()}));
        if (!location) qFatal("the vault is not found on the phone");
    }
};

PhoneWithVault& phone() {
    static PhoneWithVault p;
    return p;
}

// Runs `action` from the event loop and lets events run until `done`.
template <class Done> void runUntil(std::function<void()> action, Done done) {
    QTimer::singleShot(0, qApp, std::move(action));
    QCoreApplication::processEvents();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The database in place, as for a vault on this PC.
QCoro::Task<> openFromDisk(const test::VaultBuilder& v) {
    gsd.vaultPath = v.vaultPath();
    gsd.persistence = std::make_shared<Persistence>(v.vaultPath());
    gsd.persistence->init();
    gsd.vaultFiles = DiskVaultFiles::instance();
    co_return;
}

// A checked copy of the database from the phone, as for a phone's vault.
QCoro::Task<> openFromPhone(const test::VaultBuilder& v) {
    gsd.vaultPath = QStringLiteral("phone:/") + v.name();
    gsd.vaultFiles = std::make_shared<PhoneVaultFiles>(*phone().location, gsd.vaultPath);
    auto fetching = fetchPhoneDatabase(*phone().location, gsd.vaultPath);
    std::shared_ptr<PhonePersistence> copy = co_await fetching;
    if (!copy) qFatal("the database copy failed its check");
    gsd.persistence = copy;
}

// The vault opened from one place, then its root listed into a shown grid page. The
// arguments are pointers: a coroutine outlives the lambda that would capture them.
QCoro::Task<> openToGrid(bool fromPhone, const test::VaultBuilder* v,
                         std::unique_ptr<VaultInteractiveViewPage>* page, PaintWatch* painted) {
    auto open = fromPhone ? openFromPhone(*v) : openFromDisk(*v);
    co_await open;
    gsd.curDir = gsd.vaultPath;
    gsd.vaultCfg = VaultCfg{};
    gAesEnc = v->key();
    *page = std::make_unique<VaultInteractiveViewPage>(0);
    (*page)->gridView()->viewport()->installEventFilter(painted);
    (*page)->resize(1000, 700);
    (*page)->show();
    onSizeChanged();
    auto listing = gsd.reloadCurDir([page](int, int) { (*page)->rebuild(); });
    co_await listing;
}

std::map<bool, double> openMs;

void BM_OpenToGrid(benchmark::State& state) {
    const bool fromPhone = state.range(0) == 1;
    const test::VaultBuilder& v = *phone().vault;
    double totalMs = 0;
    for (auto _ : state) {
        std::unique_ptr<VaultInteractiveViewPage> page;
        PaintWatch painted;
        std::optional<QCoro::Task<>> opening;
        QElapsedTimer clock;
        clock.start();
        runUntil([&] { opening.emplace(openToGrid(fromPhone, &v, &page, &painted)); },
                 [&] {
                     return painted.painted && page &&
                            page->gridView()->model()->rowCount() == kItems;
                 });
        totalMs += double(clock.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        while (!opening->isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        page.reset();
        gsd.persistence->close();
        gsd.persistence = std::make_shared<Persistence>();
        test::await(gsd.vaultFiles->close());
        gsd.vaultFiles = DiskVaultFiles::instance();
        gsd.resetForLogout();
        gsd.vaultPath.clear();
        gsd.curDir.clear();
        gAesEnc.reset();
        state.ResumeTiming();
    }
    const double ms = totalMs / double(state.iterations());
    openMs[fromPhone] = ms;
    state.counters["open_ms"] = ms;
    if (fromPhone && openMs.count(false)) state.counters["phone_vs_disk"] = ms / openMs[false];
}

BENCHMARK(BM_OpenToGrid)
    ->ArgName("phone")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    S::load(QStringLiteral("en"));
    applyOmbrelTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
