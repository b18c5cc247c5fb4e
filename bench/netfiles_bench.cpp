// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a whole 256 MiB file of a shared vault through NetworkVaultFiles::readAll
// from a phone on 127.0.0.1, next to that phone's own sending speed alone, in one run.
// The phone runs on its own thread with blocking socket calls and the file in memory
// (the most a phone could do): it encrypts and frames each `data` response of a read
// as the protocol asks. Alone, the same code sends the same responses to a reader
// that only drains the socket. The PC side should never be the bottleneck of a
// gigabit link (>= 120 MB/s) and reach at least half of the phone alone. Both also
// give their bytes per second of their own thread's processor time: on a busy
// machine the wall clock of two threads says more about the machine than about
// either side.
#include "Await.h"
#include "NoiseInitiator.h"
#include "PhoneWire.h"
#include "SharePair.h"
#include "core/share/FrameCutter.h"
#include "core/share/NetworkVaultFiles.h"
#include "core/share/ShareProtocol.h"
#include "core/share/VaultShareClient.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <thread>

using namespace ombrel;
using namespace ombrel::test;

namespace {

constexpr qsizetype kFileSize = qsizetype(256) << 20;
// As much payload as one transport message holds after the response header.
constexpr qsizetype kPiece = qsizetype(share::kMaxPlaintext) - ShareResponse::kHeaderSize;

const QByteArray& fileBytes() {
    static const QByteArray bytes = [] {
        QByteArray b(kFileSize, Qt::Uninitialized);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char(i * 131 + (i >> 12));
        return b;
    }();
    return bytes;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool sendAll(int fd, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t n = ::send(fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes = bytes.sliced(n);
    }
    return true;
}

// The phone's answer to one `read`: the range in `data` pieces, the last one marked.
bool sendRead(int fd, NoiseTransport& t, std::uint32_t id, std::uint64_t offset,
              std::uint32_t length) {
    const QByteArray& file = fileBytes();
    const qsizetype start = qsizetype(std::min<std::uint64_t>(offset, std::uint64_t(file.size())));
    const qsizetype end = std::min(file.size(), start + qsizetype(length));
    qsizetype at = start;
    do {
        const qsizetype n = std::min(kPiece, end - at);
        const QByteArray response =
            encodeResponse(ShareResponseType::data, id, at + n == end, file.sliced(at, n));
        if (!sendAll(fd, frameOf(t.encrypt(response)))) return false;
        at += n;
    } while (at < end);
    return true;
}

int connectLoopback(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // As the phone app's sockets: no Nagle delay for the short last piece of a read.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in pc{};
    pc.sin_family = AF_INET;
    pc.sin_port = htons(port);
    pc.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&pc), sizeof pc) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The phone: handshake, `allowed`, then answers `list` and `read` until `bye`.
class ThreadedSharePhone {
public:
    ThreadedSharePhone(quint16 port, QByteArray pcKey, SecureBytes psk)
        : _thread([this, port, pcKey, psk] { run(port, pcKey, psk); }) {}
    ~ThreadedSharePhone() { _thread.join(); }

private:
    void run(quint16 port, const QByteArray& pcKey, const SecureBytes& psk) {
        const int fd = connectLoopback(port);
        if (fd < 0) return;
        NoiseInitiator initiator(share::kPrologue, pcKey, psk);
        sendAll(fd, frameOf(initiator.writeMessage1(R"({"name":"bench phone"})")));
        std::deque<QByteArray> frames;
        FrameCutter cutter;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        const auto nextFrame = [&]() -> std::optional<QByteArray> {
            while (frames.empty()) {
                const ssize_t n = ::recv(fd, buffer.data(), std::size_t(buffer.size()), 0);
                if (n <= 0) return std::nullopt;
                cutter.append(buffer.first(n),
                              [&](QByteArray body) { frames.push_back(std::move(body)); });
            }
            QByteArray f = std::move(frames.front());
            frames.pop_front();
            return f;
        };
        const std::optional<QByteArray> message2 = nextFrame();
        if (!message2) return;
        initiator.readMessage2(*message2);
        NoiseTransport& t = *initiator.transport();
        sendAll(fd, frameOf(t.encrypt(encodeResponse(ShareResponseType::allowed, 0))));
        for (;;) {
            const std::optional<QByteArray> frame = nextFrame();
            if (!frame) break;
            const PhoneRequest r = decodeRequest(t.decrypt(*frame));
            if (r.type == int(ShareRequestType::bye)) break;
            if (r.type == int(ShareRequestType::list)) {
                const nlohmann::json list = nlohmann::json::array(
                    {{{"n", "big.bin"}, {"d", false}, {"s", fileBytes().size()}}});
                sendAll(fd,
                        frameOf(t.encrypt(encodeResponse(ShareResponseType::info, r.id, false,
                                                         QByteArray::fromStdString(list.dump())))));
            } else if (r.type == int(ShareRequestType::read)) {
                if (!sendRead(fd, t, r.id, r.offset, r.length)) break;
            }
        }
        ::close(fd);
    }

    std::thread _thread;
};

void BM_NetworkReadAll256M(benchmark::State& state) {
    fileBytes();
    TestPc pc;
    ThreadedSharePhone phone(pc.server.serverPort(), pc.key.publicKey(), pc.psk);
    const std::shared_ptr<ShareChannel> channel = await(pc.accept());
    const auto client = std::make_shared<VaultShareClient>(channel);
    await(client->allowed());
    NetworkVaultFiles files(client, "net:/v", "bench phone");
    await(files.list("net:/v"));
    const double cpuBefore = threadCpuSeconds();
    for (auto _ : state) {
        const QByteArray all = await(files.readAll("net:/v/big.bin"));
        if (all.size() != kFileSize || all.back() != fileBytes().back())
            state.SkipWithError("wrong bytes");
    }
    const double cpu = threadCpuSeconds() - cpuBefore;
    await(client->bye());
    state.SetBytesProcessed(qint64(state.iterations()) * kFileSize);
    state.counters["pc_cpu_bytes_per_second"] = double(state.iterations()) * kFileSize / cpu;
}
BENCHMARK(BM_NetworkReadAll256M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

// The phone's own sending speed: the same responses, 4 MiB reads one after the other,
// into a socket whose reader only drains it.
void BM_PhoneSendsAlone256M(benchmark::State& state) {
    fileBytes();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof any;
    ::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len);
    const quint16 port = ntohs(any.sin_port);
    double phoneCpu = 0;
    for (auto _ : state) {
        std::thread phone([port, &phoneCpu] {
            const double before = threadCpuSeconds();
            const int fd = connectLoopback(port);
            NoiseTransport t(NoiseCipherState(SecureBytes(32, 7)), NoiseCipherState(), {});
            std::uint32_t id = 1;
            for (qsizetype offset = 0; offset < kFileSize; offset += NetworkVaultFiles::kPieceSize)
                sendRead(fd, t, id++, std::uint64_t(offset),
                         std::uint32_t(std::min<qsizetype>(NetworkVaultFiles::kPieceSize,
                                                           kFileSize - offset)));
            ::close(fd);
            phoneCpu += threadCpuSeconds() - before;
        });
        const int fd = ::accept(listener, nullptr, nullptr);
        QByteArray sink(1 << 18, Qt::Uninitialized);
        qint64 drained = 0;
        for (ssize_t n; (n = ::recv(fd, sink.data(), std::size_t(sink.size()), 0)) > 0;)
            drained += n;
        ::close(fd);
        phone.join();
        benchmark::DoNotOptimize(drained);
    }
    ::close(listener);
    state.SetBytesProcessed(qint64(state.iterations()) * kFileSize);
    state.counters["phone_cpu_bytes_per_second"] = double(state.iterations()) * kFileSize / phoneCpu;
}
BENCHMARK(BM_PhoneSendsAlone256M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

} // namespace
