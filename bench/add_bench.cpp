// SPDX-License-Identifier: GPL-3.0-or-later
// Adding files of this PC to a vault. 1 GiB in 100 files, next to cp of the same files
// followed by sync in the same run (goal: the add at least half as fast); and 1,000 small
// pictures, each with its thumbnail made (goal: at least 100 items per second). Each add
// reads, encrypts, writes and syncs every file and renames it into place before its row.
#include "Await.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/AddToVault.h"
#include "core/vault/OpenVault.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace ombrel;

namespace {

const QString kPassword = QStringLiteral("6\\times7");
constexpr int kLargeFiles = 100;
constexpr qint64 kLargeTotal = qint64(1) << 30;
constexpr int kPictures = 1000;

// Source files made once per process, on disk before anything is timed.
struct Sources {
    QTemporaryDir dir;
    QStringList files;
};

const Sources& largeFiles() {
    static Sources s = [] {
        Sources made;
        for (int i = 0; i < kLargeFiles; ++i)
            made.files << test::writeFile(made.dir.filePath(QString("f%1.bin").arg(i)),
                                          test::patternBytes(qsizetype(kLargeTotal / kLargeFiles), unsigned(i + 1)));
        ::sync();
        return made;
    }();
    return s;
}

const Sources& smallPictures() {
    static Sources s = [] {
        Sources made;
        for (int i = 0; i < kPictures; ++i)
            made.files << test::writeFile(made.dir.filePath(QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0'))),
                                          test::makeJpeg(640, 480, unsigned(i + 1)));
        ::sync();
        return made;
    }();
    return s;
}

// Adds the files to a new empty vault per iteration; only the run is timed.
void addFiles(benchmark::State& state, const Sources& sources) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        std::optional<test::VaultBuilder> builder(std::in_place, dataDir, kPassword, test::VaultKind::v3);
        const auto session = OpenVault::make(secureUtf8(kPassword),
                                             VaultHit{builder->name(), dataDir, builder->secrets(), {}, {}});
        builder.reset();
        if (test::await(session->open())) state.SkipWithError("the vault did not open");
        AddToVault run;
        run.vault = session;
        run.intoFolder = session->path();
        run.sources = sources.files;
        ::sync();
        state.ResumeTiming();

        const AddResult result = test::await(run.run());

        state.PauseTiming();
        if (result.added != sources.files.size()) state.SkipWithError(qPrintable(addSummary(result)));
        session->close();
        state.ResumeTiming();
    }
}

void BM_Add1GiBIn100Files(benchmark::State& state) {
    const Sources& sources = largeFiles();
    addFiles(state, sources);
    state.SetBytesProcessed(state.iterations() * kLargeTotal);
}
BENCHMARK(BM_Add1GiBIn100Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The anchor: cp of the same files, then sync, since the add makes every file durable.
void BM_CopyThenSync1GiBIn100Files(benchmark::State& state) {
    const Sources& sources = largeFiles();
    QTemporaryDir dir;
    int round = 0;
    for (auto _ : state) {
        const QString target = dir.filePath(QString("copy%1").arg(round++));
        QDir().mkpath(target);
        QProcess cp;
        cp.start("cp", QStringList(sources.files) << target);
        if (!cp.waitForFinished(600000) || cp.exitCode() != 0) state.SkipWithError("cp failed");
        ::sync();
        state.PauseTiming();
        QDir(target).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kLargeTotal);
}
BENCHMARK(BM_CopyThenSync1GiBIn100Files)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Add1000SmallPictures(benchmark::State& state) {
    const Sources& sources = smallPictures();
    addFiles(state, sources);
    state.SetItemsProcessed(state.iterations() * kPictures);
}
BENCHMARK(BM_Add1000SmallPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
