// SPDX-License-Identifier: GPL-3.0-or-later
// A password change of a version-3 vault of 1 GiB in 100 files, next to cp + sync of
// the same amount of data in the same run. The change derives the new key, then reads,
// decrypts, encrypts, writes and syncs every file, and reads and decrypts it again to
// verify it before it replaces the original.
#include "Await.h"
#include "TempDir.h"
#include "VaultBuilder.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultRekey.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace ombrel;

namespace {

constexpr int kFiles = 100;
constexpr qint64 kTotal = qint64(1) << 30;
const QString kPassword = QStringLiteral("\\frac{1}{7}+2");

QByteArray fileContent(int i) { return test::patternBytes(qsizetype(kTotal / kFiles), unsigned(i)); }

void BM_PasswordChange1GiB(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        std::shared_ptr<OpenVault> vault;
        {
            test::VaultBuilder built(dataDir, kPassword, test::VaultKind::v3, 2);
            for (int i = 0; i < kFiles; ++i) built.addFile(built.name(), QString("/sdcard/f%1.bin").arg(i), fileContent(i));
            built.db().close();
            vault = OpenVault::make(secureUtf8(kPassword), VaultHit{built.name(), dataDir, built.secrets(), {}, {}});
        }
        ::sync(); // the vault is on disk already, as a user's vault is
        if (test::await(vault->open())) state.SkipWithError("the vault does not open");
        VaultRekey rekey;
        rekey.newPassword = QStringLiteral("Seven+7=14");
        state.ResumeTiming();

        VaultRekeyResult result = test::await(rekey.run(vault));

        state.PauseTiming();
        if (result.outcome != RekeyOutcome::done) state.SkipWithError("the change did not complete");
        else result.vault->persistence->close();
        vault->close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_PasswordChange1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The anchor: cp of 100 plain files holding the same 1 GiB followed by sync, since the
// change makes every replacement durable before it records that it is done.
void BM_CopyPlainThenSync1GiB(benchmark::State& state) {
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
        ::sync();
        state.PauseTiming();
        QDir(target).removeRecursively();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_CopyPlainThenSync1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
