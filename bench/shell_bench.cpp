// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's speed as a user feels it.
//
// StartupToFirstFrame: a fresh process (this program, started again in a child mode)
//   from its start to the first painted frame of the calculator, with an empty data
//   folder. Goal: under 300 ms.
// EnterLegacyVault: from ⏎ to the vault screen's first frame for a legacy vault. Goal:
//   under 100 ms.
// EnterVersion3VaultLastOf8: the same for a version-3 vault whose name is the last of
//   8 version-3 names (8 derivations, four at a time on workers), next to
//   Argon2CliEightTwoAtATime: the same 8 derivations by Debian's argon2 program, two
//   processes at a time (the machine's 2 cores). Goal: at most 0.5 x that.
// QuickReturnToFirstFrame: from Shift+Esc on an open vault's grid (a version-3 vault of
//   40 pictures, its thumbnails shown) to the first painted frame of the calculator.
//   Goal: under 100 ms.
#include "EventWait.h"
#include "PaintWatch.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/app/ProgramFolders.h"
#include "core/calc/MathFieldController.h"
#include "core/calc/VaultLookup.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/calc/CalcPage.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/OmbrelApp.h"
#include "gui/shell/OmbrelMainFrame.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultScreen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <iostream>

namespace ombrel {
namespace {

// Child mode: start the program over `root` and print one line at the first frame.
int startupChild(int argc, char** argv, const QString& root) {
    QApplication app(argc, argv);
    OmbrelWindow window;
    PaintWatch watch;
    detail::startWithRoot(app, window, root);
    auto* calc = window.findChild<CalcPage*>(QStringLiteral("calcPage"));
    if (!calc) return 2;
    calc->installEventFilter(&watch);
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::cout << "frame" << std::endl;
    return 0;
}

const char* gSelf = nullptr;

void StartupToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir temp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QString::fromLocal8Bit(gSelf), {QStringLiteral("--startup-child"), temp.path() + QLatin1Char('/')});
        if (!child.waitForReadyRead(30000)) {
            state.SkipWithError("the child did not draw");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        child.waitForFinished();
    }
}
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The program's window over a temporary root holding the given vaults.
class Program {
public:
    Program() {
        root = temp.path() + QStringLiteral("/app/");
        QDir().mkpath(root + QStringLiteral("encrypted_data"));
        setProgramFolders({root, root + QStringLiteral("encrypted_data"), false});
    }
    void open() {
        window = std::make_unique<OmbrelWindow>();
        initDesktopWindow();
        frame = new OmbrelMainFrame;
        window->navigator()->push(frame);
        if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window was not shown");
    }
    ~Program() {
        window.reset();
        setProgramFolders({});
    }

    // Types the password, presses ⏎ and waits for the vault screen's first frame;
    // then leaves the vault again, untimed.
    void enter(benchmark::State& state, const QString& password) {
        state.PauseTiming();
        auto* calc = window->findChild<CalcPage*>(QStringLiteral("calcPage"));
        auto* field = window->findChild<QWidget*>(QStringLiteral("mathField"));
        calc->controller()->clear();
        QTest::keyClicks(field, password);
        QCoreApplication::processEvents();
        PaintWatch watch;
        state.ResumeTiming();
        QTest::keyClick(field, Qt::Key_Return);
        while (frame->showCalc()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        frame->screen()->installEventFilter(&watch);
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        frame->screen()->removeEventFilter(&watch);
        frame->logout();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }

    QTemporaryDir temp;
    QString root;
    std::unique_ptr<OmbrelWindow> window;
    OmbrelMainFrame* frame = nullptr;
};

void EnterLegacyVault(benchmark::State& state) {
    Program program;
    test::VaultBuilder vault(programFolders().defaultDataDir, QStringLiteral("31415"),
                             test::VaultKind::legacy);
    program.open();
    for (auto _ : state) program.enter(state, QStringLiteral("31415"));
}
BENCHMARK(EnterLegacyVault)->Unit(benchmark::kMillisecond)->Iterations(20);

void EnterVersion3VaultLastOf8(benchmark::State& state) {
    Program program;
    QStringList passwords;
    for (int i = 0; i < 8; ++i) {
        passwords << QString::number(271828 + i);
        test::VaultBuilder vault(programFolders().defaultDataDir, passwords.back(),
                                 test::VaultKind::v3);
    }
    // The password of the name the lookup reaches last.
    const QString last = listKnownVaults(programFolders().defaultDataDir).names().last();
    QString password;
    for (const QString& p : passwords)
        if (deriveVaultSecretsNow(p, *saltOfVaultName(last)).folderName == last) password = p;
    program.open();
    for (auto _ : state) program.enter(state, password);
}
BENCHMARK(EnterVersion3VaultLastOf8)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Tells when a calculator has been painted: the calculator comes into being while the
// key is handled, and may be painted before the handling returns.
class CalcPaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<CalcPage*>(watched)) painted = true;
        return false;
    }
};

void QuickReturnToFirstFrame(benchmark::State& state) {
    Program program;
    const QString password = QStringLiteral("161803");
    test::VaultBuilder vault(programFolders().defaultDataDir, password, test::VaultKind::v3);
    for (int i = 0; i < 40; ++i)
        vault.addFile(vault.name(), QStringLiteral("C:\\Pictures\\p%1.jpg").arg(i), test::makeJpeg(640, 480, unsigned(i)));
    vault.db().close();
    // Pointed out once per vault and run: not in the way of the runs.
    detail::shouldRemindShortPassword(vault.vaultPath(), password);
    program.open();
    for (auto _ : state) {
        state.PauseTiming();
        auto* field = program.window->findChild<QWidget*>(QStringLiteral("mathField"));
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
        waitUntil([&] {
            auto* shown = qobject_cast<VaultScreen*>(program.frame->screen());
            return shown && shown->folder().curDirItems.size() == 40 && ThumbnailCache::instance().count() > 0;
        });
        CalcPaintWatch watch;
        qApp->installEventFilter(&watch);
        state.ResumeTiming();
        QTest::keyClick(program.window->windowHandle(), Qt::Key_Escape, Qt::ShiftModifier);
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        qApp->removeEventFilter(&watch);
        state.ResumeTiming();
    }
}
BENCHMARK(QuickReturnToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void Argon2CliEightTwoAtATime(benchmark::State& state) {
    for (auto _ : state) {
        for (int round = 0; round < 4; ++round) {
            QProcess a, b;
            for (QProcess* p : {&a, &b}) {
                p->start(QStringLiteral("argon2"), {QStringLiteral("saltsaltsaltsalt"), QStringLiteral("-id"),
                                                    QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-m"),
                                                    QStringLiteral("16"), QStringLiteral("-p"), QStringLiteral("1"),
                                                    QStringLiteral("-l"), QStringLiteral("64"), QStringLiteral("-r")});
                p->write("271828");
                p->closeWriteChannel();
            }
            for (QProcess* p : {&a, &b})
                if (!p->waitForFinished(60000) || p->exitCode() != 0) state.SkipWithError("argon2 failed");
        }
    }
}
BENCHMARK(Argon2CliEightTwoAtATime)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace ombrel

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--startup-child") == 0)
        return ombrel::startupChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    ombrel::gSelf = argv[0];
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
