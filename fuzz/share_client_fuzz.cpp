// SPDX-License-Identifier: GPL-3.0-or-later
// The phone's responses as the share client reads them once the handshake is done.
// Each input pairs a fresh client (a real handshake over a local socket pair, with a
// fixed message 1), makes a few requests, then hands the client's read loop each
// message directly, as if it had just been decrypted. What it must hold: every
// request is settled once the share ends, a result is exactly the pieces sent for
// its id and never more than was asked for, and nothing is left behind.
//
// Input: a count of requests (low 3 bits), per request a kind byte (open, list, read,
// getDb) and for `read` a length byte (times 4); then the messages, each a 2-byte
// big-endian length and that many bytes.
#include "FuzzSupport.h"

#include "NoiseInitiator.h"
#include "core/Errors.h"
#include "core/share/FrameCutter.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareProtocol.h"
#include "core/share/ShareResponse.h"
#include "core/share/VaultShareClient.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

using namespace ombrel;

namespace {

enum class Kind { open, list, read, getDb };

struct Asked {
    Kind kind = Kind::open;
    std::uint32_t length = 0;
    // Set when the request settles.
    bool settled = false;
    bool failed = false;
    QByteArray bytes; // the data of a read or getDb
};

const NoiseKeyPair& pcKey() {
    static const NoiseKeyPair key = noiseNewStaticKey();
    return key;
}

const SecureBytes& psk() {
    static const SecureBytes bytes(share::kKeySize, 0x5A);
    return bytes;
}

// The phone's first frame; the responder does not care that it is the same each time.
const QByteArray& message1Frame() {
    static const QByteArray frame = [] {
        test::NoiseInitiator phone(share::kPrologue, pcKey().publicKey(), psk());
        return frameOf(phone.writeMessage1(R"({"name":"Fuzz Phone","v":1})"));
    }();
    return frame;
}

void runPostedWork() {
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

QCoro::Task<void> acceptOn(QTcpSocket* socket, std::shared_ptr<ShareChannel>* out) {
    auto accepting = ShareChannel::acceptHandshake(socket, pcKey(), psk(), QStringLiteral("PC"));
    *out = co_await accepting;
}

// A client on the PC's end of a socket pair whose other end has sent message 1.
std::shared_ptr<VaultShareClient> pairedClient(int* phoneEnd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    const QByteArray& first = message1Frame();
    if (::write(fds[1], first.constData(), std::size_t(first.size())) != first.size()) std::abort();
    *phoneEnd = fds[1];
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fds[0]) || !socket->waitForReadyRead(1000)) std::abort();
    std::shared_ptr<ShareChannel> channel;
    auto accepting = acceptOn(socket, &channel);
    runPostedWork();
    if (!channel || channel->closed()) std::abort();
    return std::make_shared<VaultShareClient>(channel);
}

QCoro::Task<void> ask(std::shared_ptr<VaultShareClient> client, Asked* asked) {
    try {
        switch (asked->kind) {
        case Kind::open: {
            auto opening = client->open(QStringLiteral("vault"));
            co_await opening;
            break;
        }
        case Kind::list: {
            auto listing = client->list(QString());
            co_await listing;
            break;
        }
        case Kind::read: {
            auto reading = client->read(QStringLiteral("f"), 0, asked->length);
            asked->bytes = co_await reading;
            break;
        }
        case Kind::getDb: {
            auto fetching = client->getDb();
            asked->bytes = co_await fetching;
            break;
        }
        }
    } catch (const OmbrelError&) {
        asked->failed = true;
    }
    asked->settled = true;
}

// How a request stands by the protocol's rules, from the messages it was sent.
struct Expected {
    enum { pending, byData, byInfo, byError, tooMuch } settledBy = pending;
    QByteArray bytes;
};

void expect(Expected& e, const Asked& asked, const ShareResponse& r) {
    if (e.settledBy != Expected::pending) return; // later answers find no request
    switch (r.type) {
    case ShareResponseType::error:
        e.settledBy = Expected::byError;
        break;
    case ShareResponseType::info:
        e.settledBy = Expected::byInfo;
        break;
    case ShareResponseType::data:
        e.bytes += r.payload;
        if (asked.kind == Kind::read && e.bytes.size() > qsizetype(asked.length))
            e.settledBy = Expected::tooMuch;
        else if (r.last)
            e.settledBy = Expected::byData;
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    std::vector<Asked> asked(input.byte() & 7);
    for (Asked& a : asked) {
        a.kind = Kind(input.byte() % 4);
        if (a.kind == Kind::read) a.length = std::uint32_t(input.byte()) * 4;
    }
    const QByteArray stream = input.rest();

    int phoneEnd = -1;
    std::shared_ptr<VaultShareClient> client = pairedClient(&phoneEnd);
    std::vector<QCoro::Task<void>> running;
    for (Asked& a : asked)
        running.push_back(ask(client, &a));
    runPostedWork();

    // The read loop's body, message by message; request i has id i + 1.
    std::vector<Expected> expected(asked.size());
    std::optional<QByteArray> salt;
    bool ended = false;
    qsizetype at = 0;
    while (!ended && at + 2 <= stream.size()) {
        const qsizetype length =
            (qsizetype(std::uint8_t(stream[at])) << 8) | std::uint8_t(stream[at + 1]);
        const QByteArray message = stream.mid(at + 2, length);
        at += 2 + length;
        try {
            ended = !client->_onMessage(message);
        } catch (...) {
            ended = true; // as the read loop takes any failure
        }
        if (ended) break;
        const ShareResponse r = ShareResponse::decode(message);
        if (r.type == ShareResponseType::allowed && r.payload.size() == ShareResponse::kSaltSize)
            salt = r.payload;
        if (r.id >= 1 && r.id <= asked.size()) expect(expected[r.id - 1], asked[r.id - 1], r);
    }
    if (ended) client->_end();
    if (client->vaultSalt() != salt) std::abort();
    runPostedWork();

    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Asked& a = asked[i];
        const Expected& e = expected[i];
        if (a.settled != (ended || e.settledBy != Expected::pending)) std::abort();
        if (a.kind == Kind::read && a.bytes.size() > qsizetype(a.length)) std::abort();
        switch (e.settledBy) {
        case Expected::pending: // failed by the end, if it came
        case Expected::byError:
        case Expected::tooMuch:
            if (a.settled && !a.failed) std::abort();
            break;
        case Expected::byData:
            // Bytes are no answer to open or list.
            if (a.failed != (a.kind == Kind::open || a.kind == Kind::list)) std::abort();
            if (!a.failed && a.bytes != e.bytes) std::abort();
            break;
        case Expected::byInfo:
            // JSON is no answer to a request for bytes; whether it fits open or list
            // is the request's own check.
            if (a.kind != Kind::open && a.kind != Kind::list && !a.failed) std::abort();
            break;
        }
    }

    // Once ended, a request fails at once; otherwise ending now settles the rest.
    if (!ended) client->_end();
    Asked late;
    auto lateRequest = ask(client, &late);
    runPostedWork();
    if (!late.settled || !late.failed) std::abort();
    for (const Asked& a : asked)
        if (!a.settled) std::abort();
    if (!client->isEnded() || !client->channel()->closed()) std::abort();

    client.reset();
    runPostedWork(); // lets the read loop see the closed channel and finish
    ::close(phoneEnd);
    return 0;
}
