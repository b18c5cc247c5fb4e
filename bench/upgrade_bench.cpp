// SPDX-License-Identifier: GPL-3.0-or-later
// The key upgrade of a legacy vault of 1 GiB in 200 files, next to a plain copy of
// the same amount of data with cp in the same run. The upgrade reads, decrypts,
// encrypts, writes and syncs every file, then reads and decrypts it again to verify.
#include "Await.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/store/Persistence.h"
#include "core/vault/VaultUpgrade.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ombrel;

namespace {

constexpr int kFiles = 200;
constexpr qint64 kTotal = qint64(1) << 30;
const QString kPassword = QStringLiteral("1729");

// CPU seconds this process has used on all its threads: on a shared machine the
// upgrade's wall time depends on how much of the cores it gets, its CPU time does not.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QByteArray fileContent(int i) { return test::patternBytes(qsizetype(kTotal / kFiles), unsigned(i)); }

void BM_KeyUpgrade1GiB(benchmark::State& state) {
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        QString name;
        {
            test::VaultBuilder vault(dataDir, kPassword, test::VaultKind::legacy, 2);
            for (int i = 0; i < kFiles; ++i) vault.addFile(vault.name(), QString("/sdcard/f%1.bin").arg(i), fileContent(i));
            name = vault.name();
        }
        ::sync(); // the vault is on disk already, as a user's vault is
        auto db = std::make_shared<Persistence>(QDir(dataDir).filePath(name));
        db->init();
        VaultUpgrade upgrade;
        upgrade.dataDir = dataDir;
        upgrade.password = kPassword;
        state.ResumeTiming();

        const double cpuBefore = processCpuSeconds();
        const VaultKeyResult result = test::await(upgrade.run(db, name));
        cpuSeconds += processCpuSeconds() - cpuBefore;

        state.PauseTiming();
        if (result.persistence->loadCfgValue("upgrade")) state.SkipWithError("upgrade did not complete");
        result.persistence->close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
    state.counters["cpu_ms"] = cpuSeconds * 1000 / double(state.iterations());
}
BENCHMARK(BM_KeyUpgrade1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Anchors: cp of 200 plain files holding the same 1 GiB, once as it is (the data
// may still be in the page cache when cp ends) and once followed by sync, which the
// upgrade has to match since it makes every replacement durable before moving on.
void copyPlain(benchmark::State& state, bool durable) {
    QTemporaryDir dir;
    const QString source = dir.filePath("plain");
    QDir().mkpath(source);
    for (int i = 0; i < kFiles; ++i) test::writeFile(QString("%1/f%2.bin").arg(source).arg(i), fileContent(i));
    ::sync();
    int round = 0;
    for (auto _ : state) {
        const QString target = dir.filePath(QString("copy%1").arg(round++));
        QProcess cp;
        cp.start("cp", {"-r", source, target});
        if (!cp.waitForFinished(600000) || cp.exitCode() != 0) state.SkipWithError("cp failed");
        if (durable) ::sync();
        state.PauseTiming();
        QDir(target).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
void BM_CopyPlain1GiB(benchmark::State& state) { copyPlain(state, false); }
void BM_CopyPlainThenSync1GiB(benchmark::State& state) { copyPlain(state, true); }
BENCHMARK(BM_CopyPlain1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CopyPlainThenSync1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
