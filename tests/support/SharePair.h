// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Await.h"
#include "PhoneLink.h"
#include "core/crypto/Random.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/ShareChannel.h"
#include "core/share/Waiters.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace ombrel::test {

// A task's result or the printable text of its error, so that both ends of a
// connection can be awaited whatever each of them does.
template <class T> struct Outcome {
    std::optional<T> value;
    QString error;
};

template <class T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        T value = co_await std::move(task);
        out.value = std::move(value);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

// The PC's end: a listener on 127.0.0.1 and the keys of one invitation.
struct TestPc {
    QTcpServer server;
    NoiseKeyPair key = noiseNewStaticKey();
    SecureBytes psk = SecureBytes(32);
    QString name = QStringLiteral("Test PC");

    TestPc() {
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [this] { _arrivals.wake(); });
        secureRandom(psk.data(), psk.size());
        if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen on 127.0.0.1");
    }

    PhoneLinkOptions phone() const {
        PhoneLinkOptions o;
        o.port = server.serverPort();
        o.pcPublicKey = key.publicKey();
        o.psk = psk;
        return o;
    }

    // Several accepts may wait at once: each takes the next connection in turn.
    QCoro::Task<QTcpSocket*> nextSocket() {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &server, [this] { _arrivals.wake(); });
        limit.start(10'000);
        while (!server.hasPendingConnections()) {
            if (!limit.isActive()) throw std::runtime_error("no connection");
            auto arrival = _arrivals.next();
            co_await arrival;
        }
        co_return server.nextPendingConnection();
    }

    QCoro::Task<std::shared_ptr<ShareChannel>> accept() {
        auto next = nextSocket();
        QTcpSocket* socket = co_await next;
        auto handshake = ShareChannel::acceptHandshake(socket, key, psk, name);
        co_return co_await handshake;
    }

private:
    Waiters _arrivals{&server};
};

struct Pair {
    Outcome<std::shared_ptr<ShareChannel>> pc;
    Outcome<std::shared_ptr<PhoneLink>> phone;
};

// Runs the PC's accept and a phone's connect side by side to their ends.
inline Pair connectPair(TestPc& pc, PhoneLinkOptions options) {
    return await([](TestPc* p, PhoneLinkOptions o) -> QCoro::Task<Pair> {
        auto phone = settle(PhoneLink::connect(std::move(o)));
        auto accepted = settle(p->accept());
        Pair out;
        out.pc = co_await accepted;
        out.phone = co_await phone;
        co_return out;
    }(&pc, std::move(options)));
}

// A PC channel and the phone at its other end, once their handshake has succeeded.
struct Linked {
    std::shared_ptr<ShareChannel> channel;
    std::shared_ptr<PhoneLink> phone;
};

// Connects a phone to `pc` and runs the handshake on both ends. A handshake that fails
// ends the test with what each end said.
inline Linked linkPhone(TestPc& pc, PhoneLinkOptions options) {
    Pair pair = connectPair(pc, std::move(options));
    if (!pair.pc.value || !pair.phone.value)
        throw std::runtime_error(QStringLiteral("no pair: the PC says \"%1\", the phone \"%2\"")
                                     .arg(pair.pc.error, pair.phone.error)
                                     .toStdString());
    return {*pair.pc.value, *pair.phone.value};
}

// The same on a listener of its own, which may go once the pair is linked: the channel
// holds its socket.
inline Linked linkPhone() {
    TestPc pc;
    return linkPhone(pc, pc.phone());
}

} // namespace ombrel::test
