// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a vault of 10,000 pictures (version 3, V2 files, descriptions with 128 x 96
// thumbnails) to the first paint of its grid (1000 x 700, offscreen), the way the vault
// screen does it, from the two places it can be in one run:
//   BM_OpenToGrid/disk   the database opened in place, the folder listed on disk.
//   BM_OpenToGrid/phone  the same vault inside a phone's data folder, reached through
//                        the folder namespace (GIO over file://, the phone worker): the
//                        database fetched whole and checked, the folder listed through
//                        the phone. phone_vs_disk = its time / the disk time (goal at
//                        most 1.5).
// A phone on the network answers a listing with one message (at most 65,513 bytes of
// JSON, about 1,000 entries), so its vault of 10,000 pictures holds 1,000 in the root
// and nine folders of 1,000:
//   BM_OpenToGrid/spread_disk that vault on disk, the anchor of the next.
//   BM_OpenToGrid/network the same vault shared by a phone on the network: the phone
//                        peer on 127.0.0.1 in this process (its encryption and
//                        sending count in the figure), the database fetched with
//                        `getDb` and checked, the root listed over the share.
//                        db_copy_share = the database copy's part of the time.
// BM_EnterToCopyProgress: from ⏎ on the calculator, with the phone picked, to the first
//                        paint of the bar "Reading the vault from the phone", for a legacy
//                        vault of 10,000 pictures on the phone (its name takes one hash,
//                        so the figure is the program's own; goal at most 100 ms).
//                        copy_done_ms: the same ⏎ to the grid's rows, for scale.
// Each phone open stands beside its floor, measured in the same run:
//   BM_DatabaseFloor/usb, /network  the vault's database file read whole from disk and
//                        opened in memory with its quick check, as the phone open does
//                        with its copy. The phone open's vs_floor = its time / (this
//                        + the disk open of the same vault) (goal at most 1.2).
#include "EventWait.h"
#include "PaintWatch.h"
#include "VaultBuilder.h"

#include "Await.h"
#include "PhonePeer.h"
#include "SharePair.h"
#include "core/app/ProgramFolders.h"
#include "core/app/S.h"
#include "core/calc/MathFieldController.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/PhonePersistence.h"
#include "core/phone/ShellPhone.h"
#include "core/platform/PieceBuffer.h"
#include "core/share/VaultShareClient.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/calc/CalcPage.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/OmbrelApp.h"
#include "gui/shell/OmbrelMainFrame.h"
#include "gui/vault/VaultGridPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace ombrel;

namespace {

constexpr int kItems = 10000;
// Typed with the calculator's keys.
const QString kLegacyPassword = QStringLiteral("8675309");

// 10,000 pictures; with folders, a tenth of them in the root and the rest in nine
// folders of the same size.
void addPictures(test::VaultBuilder& vault, bool inFolders) {
    QList<QByteArray> thumbnails;
    for (unsigned seed = 0; seed < 16; ++seed)
        thumbnails << test::makeJpeg(128, 96, seed, 75);
    Database::Transaction tx(vault.db());
    QString parent = vault.name();
    for (int i = 0; i < kItems; ++i) {
        if (inFolders && i > 0 && i % (kItems / 10) == 0)
            parent = vault.addFolder(vault.name(), QStringLiteral("Folder %1").arg(i / (kItems / 10)));
        test::NewItem item{.name = QStringLiteral("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg")
                                       .arg(i, 6, 10, QLatin1Char('0')),
                           .content = "x",
                           .type = FileType::pic,
                           .createTime = ItemTime::fromFields(2020, 1, 1 + i % 1000, i % 24, i % 60),
                           .fileSize = (qint64(i) * 7919) % 5000000,
                           .thumbnail = thumbnails[i % thumbnails.size()],
                           .picW = 4000,
                           .picH = 3000};
        vault.add(parent, item);
    }
    tx.commit();
    vault.db().close();
}

struct PhoneWithVault {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;
    std::unique_ptr<test::VaultBuilder> legacyVault;
    std::optional<PhoneVaultLocation> location;
    PickedFolder picked;

    PhoneWithVault() {
        const QString data =
            tmp.path() +
            QStringLiteral("/Pixel 7/Internal shared storage/com.tavmerk/ombrel/encrypted_data");
        QDir().mkpath(data);
        vault = std::make_unique<test::VaultBuilder>(data, "bench password", test::VaultKind::v3);
        addPictures(*vault, false);
        legacyVault = std::make_unique<test::VaultBuilder>(data, kLegacyPassword, test::VaultKind::legacy);
        addPictures(*legacyVault, false);
        // The disk open is measured as it is after the vault's first open on this PC.
        // The phone's copy then has the listing index too; its rows are read beside
        // the listing, which takes longer either way.
        Persistence::prepareFile(vault->vaultPath());
        ShellPhone::setNamespace(GioPhoneNamespace::folder(tmp.path()));
        // Found once, as the calculator's lookup does before the vault is entered.
        const QList<PickedFolder> phones = test::await(ShellPhone::findPhoneDataFolders());
        if (phones.size() != 1) qFatal("the phone is not found");
        picked = phones[0];
        location = test::await(ShellPhone::findVaultIn(phones[0], {vault->name()}));
        if (!location) qFatal("the vault is not found on the phone");
    }
};

PhoneWithVault& phone() {
    static PhoneWithVault p;
    return p;
}

// The vault in folders, shared by the phone peer over 127.0.0.1. A network vault's
// share ends with the vault: each open is paired anew.
struct SharedVault {
    QTemporaryDir tmp;
    std::unique_ptr<test::VaultBuilder> vault;
    test::TestPc pc;
    std::optional<QCoro::Task<void>> serving;

    SharedVault() {
        vault = std::make_unique<test::VaultBuilder>(tmp.path(), "bench password", test::VaultKind::v3);
        addPictures(*vault, true);
        Persistence::prepareFile(vault->vaultPath());
    }

    // A new share, allowed by the phone; the one before has ended.
    std::shared_ptr<VaultShareClient> connect() {
        test::Pair pair = test::connectPair(pc, pc.phone());
        if (!pair.pc.value || !pair.phone.value) qFatal("no share: %s", qPrintable(pair.pc.error));
        auto client = std::make_shared<VaultShareClient>(*pair.pc.value);
        test::PhonePeerOptions options;
        options.dataDir = tmp.path();
        options.vaultName = vault->name();
        serving.emplace(test::PhonePeer::serve(*pair.phone.value, options));
        test::await(client->allowed());
        return client;
    }
};

SharedVault& shared() {
    static SharedVault s;
    return s;
}

enum Source { disk, usbPhone, spreadDisk, networkPhone };

// The session the calculator's lookup hands over for the vault in one place.
std::shared_ptr<OpenVault> sessionOf(Source source, const test::VaultBuilder& v) {
    VaultHit hit;
    hit.folderName = v.name();
    hit.secrets = v.secrets();
    if (source == usbPhone)
        hit.phone = *phone().location;
    else if (source == networkPhone)
        hit.network = shared().connect();
    else
        hit.dataDir = QFileInfo(v.vaultPath()).path();
    return OpenVault::make(secureUtf8(QStringLiteral("bench password")), std::move(hit));
}

double dbCopyMs = 0;

// The vault opened (the database in place on this PC; from a phone or over the share, a
// checked copy), then its root listed into a shown grid page. The arguments are
// pointers: a coroutine outlives the lambda that would capture them.
QCoro::Task<> openToGrid(VaultFolderModel* folder, std::unique_ptr<VaultGridPage>* page,
                         PaintWatch* painted) {
    QElapsedTimer clock;
    clock.start();
    auto open = folder->vault().open();
    if ((co_await open).has_value()) qFatal("the vault does not open");
    dbCopyMs += double(clock.nsecsElapsed()) / 1e6;
    *page = std::make_unique<VaultGridPage>(*folder, 0);
    (*page)->gridView()->viewport()->installEventFilter(painted);
    (*page)->resize(1000, 700);
    (*page)->show();
    (*page)->onSizeChanged();
    auto listing = folder->reloadCurDir([page](int, int) { (*page)->rebuild(); });
    co_await listing;
}

std::map<Source, double> openMs;
std::map<Source, double> floorMs; // the database read whole and checked, per phone source

// The part of a phone open that no phone link can save: the database file read whole
// and checked in memory, here from this PC's disk.
void BM_DatabaseFloor(benchmark::State& state) {
    const auto source = Source(state.range(0));
    const test::VaultBuilder& v = source == networkPhone ? *shared().vault : *phone().vault;
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QFile file(v.dbPath());
        if (!file.open(QIODevice::ReadOnly)) qFatal("the database cannot be read");
        // Read into one block made present ahead, as the phone reads do: fresh memory
        // touched page by page would cost more than the read itself.
        QByteArray bytes;
        if (!reserveWhole(bytes, file.size())) qFatal("no room for the database");
        makeRoom(bytes, file.size());
        bytes.resize(file.size());
        if (file.read(bytes.data(), bytes.size()) != bytes.size()) qFatal("the database cannot be read");
        PhonePersistence copy(v.vaultPath(), std::move(bytes));
        copy.init();
        if (!copy.quickCheckOk()) qFatal("the database fails its check");
        copy.close();
        totalMs += double(clock.nsecsElapsed()) / 1e6;
    }
    floorMs[source] = totalMs / double(state.iterations());
    state.counters["read_check_ms"] = floorMs[source];
}

BENCHMARK(BM_DatabaseFloor)
    ->ArgName("source")
    ->Arg(usbPhone)
    ->Arg(networkPhone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_OpenToGrid(benchmark::State& state) {
    const auto source = Source(state.range(0));
    const bool spread = source == spreadDisk || source == networkPhone;
    const test::VaultBuilder& v = spread ? *shared().vault : *phone().vault; // made before the clock runs
    double totalMs = 0;
    dbCopyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<VaultFolderModel>(sessionOf(source, v));
        state.ResumeTiming();
        std::unique_ptr<VaultGridPage> page;
        PaintWatch painted;
        std::optional<QCoro::Task<>> opening;
        QElapsedTimer clock;
        clock.start();
        runUntil([&] { opening.emplace(openToGrid(folder.get(), &page, &painted)); },
                 [&] {
                     return painted.painted && page &&
                            page->gridView()->model()->rowCount() == (spread ? kItems / 10 + 9 : kItems);
                 });
        totalMs += double(clock.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        waitUntil([&] { return opening->isReady(); });
        page.reset();
        folder->vault().close();
        folder.reset();
        // The phone peer has heard the goodbye before the next share is paired.
        if (source == networkPhone) waitUntil([] { return shared().serving->isReady(); });
        state.ResumeTiming();
    }
    const double ms = totalMs / double(state.iterations());
    openMs[source] = ms;
    state.counters["open_ms"] = ms;
    const std::map<Source, Source> diskAnchor{{usbPhone, disk}, {networkPhone, spreadDisk}};
    if (const auto anchor = diskAnchor.find(source); anchor != diskAnchor.end() && openMs.count(anchor->second)) {
        const double diskMs = openMs[anchor->second];
        state.counters["phone_vs_disk"] = ms / diskMs;
        if (floorMs.count(source)) {
            state.counters["floor_ms"] = floorMs[source] + diskMs;
            state.counters["vs_floor"] = ms / (floorMs[source] + diskMs);
        }
    }
    if (source == networkPhone) state.counters["db_copy_share"] = dbCopyMs / totalMs;
}

BENCHMARK(BM_OpenToGrid)
    ->ArgName("source")
    ->Arg(disk)
    ->Arg(usbPhone)
    ->Arg(spreadDisk)
    ->Arg(networkPhone)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Tells the time of the first paint of any widget with the given name.
class FirstPaintOf : public QObject {
public:
    FirstPaintOf(QString name, const QElapsedTimer& clock) : _name(std::move(name)), _clock(clock) {}
    std::optional<double> ms;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!ms && event->type() == QEvent::Paint && watched->objectName() == _name)
            ms = double(_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    QString _name;
    const QElapsedTimer& _clock;
};

// Taps the shown button of that name, once there is one.
void tapShown(QWidget& window, const QString& name) {
    QAbstractButton* shown = nullptr;
    waitUntil([&] {
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>(name))
            if (button->isVisible()) shown = button;
        return shown != nullptr;
    });
    shown->click();
    QCoreApplication::processEvents();
}

void BM_EnterToCopyProgress(benchmark::State& state) {
    const QString root = phone().tmp.path() + QStringLiteral("/app/");
    QDir().mkpath(root + QStringLiteral("encrypted_data"));
    setProgramFolders({root, root + QStringLiteral("encrypted_data"), false});
    auto window = std::make_unique<OmbrelWindow>();
    initDesktopWindow();
    auto* frame = new OmbrelMainFrame;
    window->navigator()->push(frame);
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window was not shown");
    // The phone is picked in the calculator's menu, as a user does before the password.
    tapShown(*window, QStringLiteral("menuButton"));
    tapShown(*window, QStringLiteral("usePhoneEntry"));
    if (frame->pickedPhone() != phone().picked) qFatal("the phone was not picked");
    tapShown(*window, QStringLiteral("backButton"));
    double progressMs = 0, doneMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* calc = window->findChild<CalcPage*>(QStringLiteral("calcPage"));
        calc->controller()->clear();
        for (const QChar c : kLegacyPassword)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        FirstPaintOf bar(QStringLiteral("phoneCopyProgress"), clock);
        qApp->installEventFilter(&bar);
        state.ResumeTiming();
        clock.start();
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        waitUntil([&] { return bar.ms.has_value(); });
        state.PauseTiming();
        auto* vault = window->findChild<VaultGridPage*>();
        waitUntil([&] {
            vault = window->findChild<VaultGridPage*>();
            return vault && vault->gridView()->model()->rowCount() == kItems;
        });
        doneMs += double(clock.nsecsElapsed()) / 1e6;
        progressMs += *bar.ms;
        qApp->removeEventFilter(&bar);
        frame->logout();
        waitUntil([&] { return frame->showCalc(); });
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["progress_paint_ms"] = progressMs / double(state.iterations());
    state.counters["copy_done_ms"] = doneMs / double(state.iterations());
    window.reset();
    letGoneScreensEnd();
}

BENCHMARK(BM_EnterToCopyProgress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
