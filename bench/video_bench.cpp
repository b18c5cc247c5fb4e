// SPDX-License-Identifier: GPL-3.0-or-later
// Vault videos against the same plain file, in one run:
// - BM_OpenToFirstFrame: a new player opens the video up to its first decoded frame;
//   /vault (a version-2 vault file through the stream bridge) next to /plain (the plain
//   file with the same settings). Goal: vault <= 1.2 x plain. The time runs from the
//   load command to the first frame. Reported with it: release_ms, how long releasing
//   the player then holds up the UI thread, and cycle_ms, a whole round of creating the
//   player, opening and releasing it until libmpv has finished.
// - BM_Seeks: 50 random exact seeks (fixed seed), each to its next decoded frame; /vault
//   next to /plain (goal <= 1.2 x), and /vault_v1 (a version-1 vault file, reported).
// - BM_BridgeThroughput: the bytes per second the bridge hands to a reader that reads the
//   whole version-2 file as fast as it can, 1 MiB per read as the player asks (goal
//   >= 1 GB/s), in wall time and per CPU second of the process.
// The video is raw 1280 x 720 frames in Matroska made by ffmpeg at start-up, about
// OMBREL_VIDEO_BENCH_MB megabytes (1024 by default), so decoding costs next to nothing
// and the stream path is what is measured. OMBREL_VIDEO_BENCH_MPV adds player settings
// ("name=value,...") to compare runs.
#include "TempDir.h"
#include "TestClips.h"
#include "V1Writer.h"
#include "core/crypto/AesEncrypt.h"
#include "core/crypto/NativeLibrary.h"
#include "core/crypto/V2File.h"
#include "core/store/DiskVaultFiles.h"
#include "core/video/MediaPlayer.h"
#include "core/video/PlayerRelease.h"
#include "core/video/StreamAddresses.h"
#include "core/video/StreamBridge.h"

#include "kelbrin.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace ombrel;
using namespace ombrel::test;

namespace {

struct Data {
    QTemporaryDir dir;
    QString plain, v2, v1;
    qint64 size = 0;
    double duration = 0;
    AesKey key; // of both vault files
};
Data* data = nullptr;

enum Kind { kPlain, kVault, kVaultV1 };

QString addressOf(Kind kind) {
    if (kind == kPlain) return data->plain;
    return videoStreamAddress(DiskVaultFiles::instance(), data->key,
                              kind == kVault ? data->v2 : data->v1, data->size);
}

// A player with the program's settings, no outputs, events waking the Qt loop.
class Player {
public:
    Player() : _handle(mpv_create()) {
        MediaPlayer::Settings all = MediaPlayer::settings();
        all.emplaceBack("vo", "null");
        all.emplaceBack("ao", "null");
        // OMBREL_VIDEO_BENCH_MPV="name=value,...": settings to compare against.
        for (const QByteArray& extra : qgetenv("OMBREL_VIDEO_BENCH_MPV").split(',')) {
            const qsizetype eq = extra.indexOf('=');
            if (eq > 0) all.emplaceBack(extra.left(eq), extra.mid(eq + 1));
        }
        for (const auto& [name, value] : all)
            mpv_set_option_string(_handle, name.constData(), value.constData());
        mpv_initialize(_handle);
        mpv_set_wakeup_callback(
            _handle,
            [](void*) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            },
            nullptr);
        StreamBridge::attach(_handle);
    }
    // Released as the program releases its players.
    ~Player() {
        StreamBridge::detach(_handle);
        releasePlayer(_handle);
    }
    void command(std::initializer_list<const char*> words) {
        std::vector<const char*> all(words);
        all.push_back(nullptr);
        mpv_command_async(_handle, 0, all.data());
    }
    // Runs the event loop until libmpv reports that playback (re)started. Every event is
    // taken: libmpv wakes the loop only when its queue was empty.
    bool waitForFrame() {
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            bool restarted = false;
            for (mpv_event* e = mpv_wait_event(_handle, 0); e->event_id != MPV_EVENT_NONE;
                 e = mpv_wait_event(_handle, 0)) {
                if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) restarted = true;
                if (e->event_id == MPV_EVENT_END_FILE &&
                    static_cast<mpv_event_end_file*>(e->data)->reason == MPV_END_FILE_REASON_ERROR)
                    return false;
            }
            if (restarted) return true;
        }
    }
    mpv_handle* handle() const { return _handle; }

private:
    mpv_handle* _handle;
};

// Answers the requests of released players until their libmpv has finished.
void waitForReleases() {
    while (playersBeingReleased() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void BM_OpenToFirstFrame(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    const Kind kind = Kind(state.range(0));
    double releaseSeconds = 0, cycleSeconds = 0;
    for (auto _ : state) {
        const auto created = Clock::now();
        auto player = std::make_unique<Player>();
        const QByteArray address = addressOf(kind).toUtf8();
        const auto loading = Clock::now();
        player->command({"set", "pause", "yes"});
        player->command({"loadfile", address.constData()});
        if (!player->waitForFrame()) state.SkipWithError("the video did not open");
        const auto shown = Clock::now();
        player.reset();
        const auto released = Clock::now();
        waitForReleases();
        state.SetIterationTime(Seconds(shown - loading).count());
        releaseSeconds += Seconds(released - shown).count();
        cycleSeconds += Seconds(Clock::now() - created).count();
    }
    const double iterations = double(state.iterations());
    state.counters["release_ms"] = releaseSeconds / iterations * 1000;
    state.counters["cycle_ms"] = cycleSeconds / iterations * 1000;
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Arg(kPlain)
    ->Arg(kVault)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_Seeks(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    for (auto _ : state) {
        waitForReleases(); // the last round's player
        Player player;
        const QByteArray address = addressOf(kind).toUtf8();
        player.command({"set", "pause", "yes"});
        player.command({"loadfile", address.constData()});
        if (!player.waitForFrame()) state.SkipWithError("the video did not open");
        std::mt19937 random(7);
        std::uniform_real_distribution<double> at(0.0, data->duration - 0.5);
        // Only the seeks are timed, not opening and closing the player.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i) {
            const QByteArray to = QByteArray::number(at(random), 'f', 3);
            player.command({"seek", to.constData(), "absolute+exact"});
            if (!player.waitForFrame()) state.SkipWithError("a seek failed");
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    waitForReleases();
}
BENCHMARK(BM_Seeks)
    ->Arg(kPlain)
    ->Arg(kVault)
    ->Arg(kVaultV1)
    ->ArgName("kind")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// CPU seconds of the whole process, all threads.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_BridgeThroughput(benchmark::State& state) {
    auto open = reinterpret_cast<decltype(&kb_open_fn)>(resolveNativeExport("kb_open_fn"))();
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        QByteArray address = addressOf(kVault).toUtf8();
        std::atomic<qint64> total{0};
        std::atomic<bool> finished{false};
        // Reads as libmpv's demuxer thread does, while the UI thread answers.
        std::thread reader([&] {
            mpv_stream_cb_info info{};
            if (open(nullptr, address.data(), &info) == 0) {
                std::vector<char> buffer(1 << 20);
                for (;;) {
                    const int64_t n = info.read_fn(info.cookie, buffer.data(), buffer.size());
                    if (n <= 0) break;
                    total += n;
                }
                info.close_fn(info.cookie);
            }
            finished = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        reader.join();
        if (total != data->size) state.SkipWithError("the bridge delivered a different size");
        state.SetBytesProcessed(state.bytes_processed() + total);
    }
    // What the bridge costs in CPU, whatever share of the cores other programs leave it.
    state.counters["bytes_per_cpu_second"] =
        double(state.bytes_processed()) / std::max(1e-9, processCpuSeconds() - cpuBefore);
}
// Wall time: the reads are answered on the reader's thread, not on the timing one.
BENCHMARK(BM_BridgeThroughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void prepare() {
    data = new Data;
    const int megabytes = qEnvironmentVariableIsSet("OMBREL_VIDEO_BENCH_MB")
                              ? qEnvironmentVariableIntValue("OMBREL_VIDEO_BENCH_MB")
                              : 1024;
    // 1280 x 720 yuv420p: 1,382,400 bytes a frame, 25 frames a second.
    const int frames = std::max(50, int(qint64(megabytes) * 1048576 / 1382400));
    data->duration = frames / 25.0;
    data->plain = data->dir.filePath(QStringLiteral("plain.mkv"));
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc2=size=1280x720:rate=25"), QStringLiteral("-frames:v"),
               QString::number(frames), QStringLiteral("-c:v"), QStringLiteral("rawvideo"),
               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), data->plain});
    data->size = QFileInfo(data->plain).size();
    auto key = std::make_shared<const AesEncrypt>(QStringLiteral("1+2"));
    {
        QFile in(data->plain);
        in.open(QIODevice::ReadOnly);
        data->v2 = data->dir.filePath(QStringLiteral("v2.bin"));
        QFile out(data->v2);
        out.open(QIODevice::WriteOnly);
        V2Writer writer(out, *key);
        QByteArray piece;
        while (!(piece = in.read(8 << 20)).isEmpty())
            writer.append(piece);
        writer.finish();
    }
    data->v1 = data->dir.filePath(QStringLiteral("v1.bin"));
    writeV1File(data->v1, readFile(data->plain), *key);
    data->key = key;
    initStreamAddresses();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete data;
    return 0;
}
