// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a phone file: ShellPhone.read of a 512 MiB file through the folder namespace
// (GIO over file://, the phone worker, chunks of 1 MiB handed to the UI thread), next
// to `cat` of the same file into /dev/null in the same run. Goal: at least 70 % of cat.
#include "Await.h"
#include "TempDir.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/ShellPhone.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

constexpr qsizetype kFileSize = 512 * 1024 * 1024;

struct PhoneFile {
    QTemporaryDir temp;
    QString path;
    QString id;

    PhoneFile() {
        const QString storage = temp.path() + QStringLiteral("/Pixel 7/Internal");
        QDir().mkpath(storage);
        path = storage + QStringLiteral("/big.bin");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the file");
        const QByteArray block = patternBytes(4 * 1024 * 1024);
        // The size is a whole number of blocks, 512 / 4 = 128 writes; with any other size the last
        // block would overshoot and the read's size check would fail.
        for (qsizetype at = 0; at < kFileSize; at += block.size())
            f.write(block);
        f.close();
        // The id is the percent-encoded file URL in unpadded base64url, so the space in "Pixel 7"
        // is encoded as %20 first.
        id = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded().toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        ShellPhone::setNamespace(GioPhoneNamespace::folder(temp.path()));
    }
};

// Built on the first call, which both benchmarks make before their loop, so writing the file is
// not timed and the namespace is set before the first read.
PhoneFile& file() {
    static PhoneFile f;
    return f;
}

// Takes the id by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<qsizetype> readThrough(QString id) {
    qsizetype total = 0;
    PhoneReadStream stream = ShellPhone::read(id);
    auto chunks = stream.chunks();
    // Written out by hand because a range-for cannot await begin() and each step.
    for (auto it = co_await chunks.begin(); it != chunks.end(); co_await ++it)
        total += (*it).size();
    co_return total;
}

void BM_ShellPhoneRead(benchmark::State& state) {
    const QString id = file().id;
    for (auto _ : state) {
        const qsizetype n = await(readThrough(id));
        if (n != kFileSize) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_Cat(benchmark::State& state) {
    const QString path = file().path;
    for (auto _ : state) {
        QProcess cat;
        cat.setStandardOutputFile(QStringLiteral("/dev/null"));
        cat.start(QStringLiteral("cat"), {path});
        // -1 waits without the default limit of 30 seconds.
        if (!cat.waitForFinished(-1) || cat.exitCode() != 0) state.SkipWithError("cat failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

} // namespace

// Benchmarks run in the order registered, so cat is measured before and after the phone read, and
// a gap between its two figures shows drift. Real time counts because the work is done in another
// process or thread.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ShellPhoneRead)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
