// SPDX-License-Identifier: GPL-3.0-or-later
// Network share figures, each next to its anchor in the same run:
// - a whole handshake on 127.0.0.1 (connect, message 1, message 2), both ends here;
// - receiving 65,519-byte messages (the largest) through the share channel from a
//   phone on another thread, next to `openssl speed -evp chacha20-poly1305 -bytes
//   16384` (the same library's raw speed) and to the channel's cipher alone on memory.
#include "Await.h"
#include "NoiseInitiator.h"
#include "SharePair.h"
#include "core/share/FrameCutter.h"
#include "core/share/ShareProtocol.h"

#include <QProcess>
#include <QSemaphore>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

using namespace ombrel;
using namespace ombrel::test;

namespace {

constexpr int kBatch = 128; // messages per iteration: about 8 MiB
const QByteArray kMessage(qsizetype(share::kMaxPlaintext), 'm');

void BM_HandshakeRoundTrip(benchmark::State& state) {
    TestPc pc;
    for (auto _ : state) {
        Pair pair = connectPair(pc, pc.phone());
        if (!pair.pc.value) state.SkipWithError(qPrintable(pair.pc.error));
        benchmark::DoNotOptimize(pair.pc.value);
    }
}
BENCHMARK(BM_HandshakeRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

// The phone on its own thread with plain blocking socket calls, so that its side
// costs what a phone's would and not what Qt's buffering costs without an event
// loop. It sends a batch when the PC asks for one, encrypted ahead of time: a
// phone that encrypted as it sent would be slower than the PC's decryption, and
// the figures would show the phone's pace and the PC's idle turns, not the PC.
class ThreadedPhone {
public:
    ThreadedPhone(quint16 port, QByteArray pcKey, SecureBytes psk)
        : _thread([this, port, pcKey, psk] { run(port, pcKey, psk); }) {}
    ~ThreadedPhone() {
        _stop = true;
        _go.release();
        _thread.join();
    }
    void sendBatch() { _go.release(); }

private:
    static bool sendAll(int fd, QByteArrayView bytes) {
        while (!bytes.isEmpty()) {
            const ssize_t n = ::send(fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes = bytes.sliced(n);
        }
        return true;
    }

    void run(quint16 port, const QByteArray& pcKey, const SecureBytes& psk) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in pc{};
        pc.sin_family = AF_INET;
        pc.sin_port = htons(port);
        pc.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&pc), sizeof pc) != 0) return;
        NoiseInitiator initiator(share::kPrologue, pcKey, psk);
        sendAll(fd, frameOf(initiator.writeMessage1(R"({"name":"bench"})")));
        QByteArray reply;
        char buffer[4096];
        while (reply.size() < 2 || reply.size() < 2 + (quint8(reply[0]) << 8 | quint8(reply[1]))) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            reply.append(buffer, n);
        }
        initiator.readMessage2(reply.mid(2));
        NoiseTransport& t = *initiator.transport();
        std::vector<QByteArray> batch(kBatch);
        for (;;) {
            for (QByteArray& frame : batch)
                frame = frameOf(t.encrypt(kMessage));
            _go.acquire();
            if (_stop) break;
            for (const QByteArray& frame : batch)
                if (!sendAll(fd, frame)) break;
        }
        ::close(fd);
    }

    QSemaphore _go;
    std::atomic<bool> _stop = false;
    std::thread _thread;
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QCoro::Task<qint64> receiveBatch(std::shared_ptr<ShareChannel> channel) {
    qint64 bytes = 0;
    for (int i = 0; i < kBatch; ++i) {
        auto next = channel->receive();
        const QByteArray m = co_await next;
        bytes += m.size();
    }
    co_return bytes;
}

void BM_ChannelReceive64K(benchmark::State& state) {
    TestPc pc;
    ThreadedPhone phone(pc.server.serverPort(), pc.key.publicKey(), pc.psk);
    const std::shared_ptr<ShareChannel> channel = await(pc.accept());
    qint64 total = 0;
    const double cpuBefore = threadCpuSeconds();
    for (auto _ : state) {
        phone.sendBatch();
        total += await(receiveBatch(channel));
    }
    if (total != qint64(state.iterations()) * kBatch * kMessage.size())
        state.SkipWithError("bytes lost");
    state.SetBytesProcessed(total);
    // The PC's own processor time: the figure with a core to itself.
    state.counters["pc_cpu_bytes_per_second"] = double(total) / (threadCpuSeconds() - cpuBefore);
}
BENCHMARK(BM_ChannelReceive64K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The cipher alone: what the channel's decryption costs without the socket.
void BM_TransportDecrypt64K(benchmark::State& state) {
    NoiseTransport sender(NoiseCipherState(SecureBytes(32, 7)), NoiseCipherState(), {});
    std::vector<QByteArray> batch;
    for (int i = 0; i < kBatch; ++i)
        batch.push_back(sender.encrypt(kMessage));
    for (auto _ : state) {
        NoiseTransport receiver(NoiseCipherState(), NoiseCipherState(SecureBytes(32, 7)), {});
        for (const QByteArray& c : batch)
            benchmark::DoNotOptimize(receiver.decrypt(c));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * kBatch * kMessage.size());
}
BENCHMARK(BM_TransportDecrypt64K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The anchor: OpenSSL's own figure for 16 KiB records, as bytes per second: by
// default over its processor time, with `-elapsed` over the wall clock (which, like
// the channel's figure, suffers when the machine is busy).
void BM_OpensslSpeedChaCha16K(benchmark::State& state) {
    const bool elapsed = state.range(0) == 1;
    double bytesPerSecond = 0;
    for (auto _ : state) {
        QStringList args{"speed", "-evp", "chacha20-poly1305", "-bytes", "16384", "-seconds", "3"};
        if (elapsed) args << "-elapsed";
        QProcess p;
        p.start("openssl", args);
        if (!p.waitForFinished(60'000) || p.exitCode() != 0) {
            state.SkipWithError("openssl speed failed");
            return;
        }
        // The last line: the cipher's name, then thousands of bytes per second.
        const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
        const QByteArray figure = lines.last().simplified().split(' ').last();
        bytesPerSecond = figure.chopped(1).toDouble() * 1000;
    }
    state.SetLabel(elapsed ? "wall clock" : "processor time");
    state.counters["bytes_per_second"] = bytesPerSecond;
}
BENCHMARK(BM_OpensslSpeedChaCha16K)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
