// SPDX-License-Identifier: GPL-3.0-or-later
// Vault cryptography figures, each next to its anchor in the same run:
// - one Argon2id derivation (native library, in-process) next to Debian's argon2 CLI
//   with the same parameters;
// - four derivations at once, as a password search runs them;
// - decrypting a 256 MiB version-2 file from the page cache next to the raw
//   ChaCha20-Poly1305 speed of the same library on memory;
// - decrypting and parsing 10,000 item-sized "c3:" texts.
#include "TempDir.h"
#include "core/crypto/Argon2.h"
#include "core/crypto/ChaCha.h"
#include "core/crypto/TextCipher.h"
#include "core/crypto/V2File.h"
#include "core/crypto/VaultFileReader.h"
#include "core/crypto/VaultNames.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

const QByteArray kSalt("saltsaltsaltsalt");

void BM_Argon2idNative(benchmark::State& state) {
    const SecureBytes pwd = secureUtf8("\\frac{1}{3}");
    if (!detail::loadArgon2id())
        state.SkipWithError("libkelbrin.so not found next to the benchmark");
    for (auto _ : state) benchmark::DoNotOptimize(nativeArgon2id(pwd, kSalt));
}
BENCHMARK(BM_Argon2idNative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Argon2idInProcess(benchmark::State& state) {
    const SecureBytes pwd = secureUtf8("\\frac{1}{3}");
    for (auto _ : state) benchmark::DoNotOptimize(inProcessArgon2id(pwd, kSalt));
}
BENCHMARK(BM_Argon2idInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Anchor: the argon2 command-line tool, one process per derivation.
void BM_Argon2idDebianCli(benchmark::State& state) {
    for (auto _ : state) {
        QProcess p;
        p.start("argon2", {QString::fromLatin1(kSalt), "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "64", "-r"});
        p.write("\\frac{1}{3}");
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitCode() != 0) state.SkipWithError("argon2 CLI failed");
    }
}
BENCHMARK(BM_Argon2idDebianCli)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Four version-3 names searched at once, the password matching none.
void BM_FindVaultFourAtOnce(benchmark::State& state) {
    QStringList names;
    for (int i = 0; i < 4; ++i) names << deriveVaultSecretsNow("other", newVaultSalt()).folderName;
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(findVaultByPassword("\\frac{1}{3}", names)));
}
BENCHMARK(BM_FindVaultFourAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

constexpr qsizetype kBigFile = qsizetype(256) << 20;

// Anchor: ChaCha20-Poly1305 decryption of 1 MiB records held in memory.
void BM_ChaChaRawDecrypt256MiB(benchmark::State& state) {
    const SecureBytes key(32, 7);
    const QByteArray plain = test::patternBytes(1048576);
    QByteArray cipher(plain.size(), Qt::Uninitialized), out(plain.size(), Qt::Uninitialized);
    std::uint8_t nonce[12] = {}, tag[16];
    ChaChaAead aead;
    auto* c = reinterpret_cast<std::uint8_t*>(cipher.data());
    aead.seal(key.data(), nonce, reinterpret_cast<const std::uint8_t*>(plain.constData()), 1048576, c, tag);
    for (auto _ : state)
        for (int i = 0; i < 256; ++i) aead.open(key.data(), nonce, c, 1048576, tag, reinterpret_cast<std::uint8_t*>(out.data()));
    state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_ChaChaRawDecrypt256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptV2File256MiB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big");
    const AesEncrypt key = AesEncrypt::fromDataKey(SecureBytes(32, 7));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        V2Writer writer(f, key);
        const QByteArray block = test::patternBytes(1048576);
        for (int i = 0; i < 256; ++i) writer.append(block);
        writer.finish();
    }
    for (auto _ : state) {
        qint64 total = 0;
        readAndDecryptByChunk(path, key, [&total](const EncryptedFileHeader&, const QByteArray& chunk) {
            total += chunk.size();
            return true;
        });
        if (total != kBigFile) state.SkipWithError("wrong size");
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}
BENCHMARK(BM_DecryptV2File256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 item descriptions of about 5 KB, mostly a Base64 thumbnail.
void BM_DecryptAndParse10000Texts(benchmark::State& state) {
    const AesEncrypt key = AesEncrypt::fromDataKey(SecureBytes(32, 9));
    const QByteArray thumb = test::patternBytes(3600).toBase64();
    std::vector<QByteArray> texts;
    for (int i = 0; i < 10000; ++i) {
        QJsonObject info{{"srcPath", QString("/storage/emulated/0/DCIM/Camera/IMG_%1.jpg").arg(i)},
                         {"fileType", 2}, {"size", 1234567 + i}, {"thumbnail", QString::fromLatin1(thumb)}};
        texts.push_back(encryptText(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)), key).toUtf8());
    }
    for (auto _ : state) {
        qint64 sizes = 0;
        for (const QByteArray& t : texts) {
            const QJsonObject info = QJsonDocument::fromJson(decryptTextUtf8(t, key)).object();
            sizes += info.value("size").toInteger();
            benchmark::DoNotOptimize(decodeBase64(info.value("thumbnail").toString().toLatin1()));
        }
        benchmark::DoNotOptimize(sizes);
    }
    state.counters["text_bytes"] = double(texts.front().size());
}
BENCHMARK(BM_DecryptAndParse10000Texts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
