// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting 1 GiB in 100 files of a version-2 vault (decrypt on the worker, write
// beside the output, rename), next to dd bs=1M of the same plain files in one run.
#include "Await.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/vault/DecryptJob.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace ombrel;

namespace {

constexpr int kFiles = 100;
constexpr qint64 kTotal = qint64(1) << 30;
const QString kPassword = QStringLiteral("31415");

QByteArray fileContent(int i) {
    // Integer division gives 10,737,418 bytes per file, so 100 files hold 1,073,741,800 bytes, 24
    // short of the kTotal used for the reported rate.
    return test::patternBytes(qsizetype(kTotal / kFiles), unsigned(i));
}

void BM_Export1GiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString dataDir = dir.filePath("data");
    QStringList items;
    QString vaultPath;
    // Paths and key are kept outside the block because the builder is destroyed at its end, before
    // the database is opened again for the export.
    AesKey key;
    {
        test::VaultBuilder vault(dataDir, kPassword, test::VaultKind::v3, 2);
        for (int i = 0; i < kFiles; ++i)
            items << vault.itemPath(
                vault.addFile(vault.name(), QString("/sdcard/f%1.bin").arg(i), fileContent(i)));
        vaultPath = vault.vaultPath();
        key = vault.key();
    }
    ::sync();
    auto db = std::make_shared<Persistence>(vaultPath);
    db->init();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = dir.filePath(QString("out%1").arg(round++));
        QDir().mkpath(out);
        // A new job for each iteration, so that the handled count checked below belongs to this
        // run alone.
        auto job = std::make_shared<DecryptJob>(items, out,
                                                VaultSource{DiskVaultFiles::instance(), db}, key);
        state.ResumeTiming();

        test::await(job->decryptSelectedItems());

        state.PauseTiming();
        if (job->handled != kFiles) state.SkipWithError("not every file was written");
        // Removed and synced with the clock stopped, so that writing back this round's output does
        // not slow the next timed one.
        QDir(out).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    // Closed only after the loop, since every round's job shares this one connection.
    db->close();
    state.SetBytesProcessed(state.iterations() * kTotal);
}
// Real time, because CPU time of the benchmark thread would miss the work done on the worker.
BENCHMARK(BM_Export1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Anchor: dd bs=1M of the same 100 plain files, one process per file.
void BM_DdPlain1GiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString source = dir.filePath("plain");
    QDir().mkpath(source);
    for (int i = 0; i < kFiles; ++i)
        test::writeFile(QString("%1/f%2.bin").arg(source).arg(i), fileContent(i));
    ::sync();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString out = dir.filePath(QString("copy%1").arg(round++));
        QDir().mkpath(out);
        state.ResumeTiming();
        for (int i = 0; i < kFiles; ++i) {
            QProcess dd;
            dd.start("dd", {QString("if=%1/f%2.bin").arg(source).arg(i),
                            QString("of=%1/f%2.bin").arg(out).arg(i), "bs=1M", "status=none"});
            // The limit is ten minutes per file; the exit code is read only once dd has finished.
            if (!dd.waitForFinished(600000) || dd.exitCode() != 0) state.SkipWithError("dd failed");
        }
        // The clock stops before the sync, so the time can end with dd's output still in the page
        // cache.
        state.PauseTiming();
        QDir(out).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
// Real time again: dd runs in child processes, whose CPU time is not counted for this thread.
BENCHMARK(BM_DdPlain1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
