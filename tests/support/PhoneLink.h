// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/FrameCutter.h"
#include "core/share/NoiseTransport.h"
#include "core/share/ShareProtocol.h"
#include "core/share/Waiters.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QTcpSocket;

namespace ombrel::test {

// How a phone connects, including the ways it can misbehave.
struct PhoneLinkOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QByteArray pcPublicKey; // from the invitation
    SecureBytes psk;        // from the invitation
    QByteArray prologue = share::kPrologue;
    // The handshake payload of message 1.
    QByteArray hello = R"({"name":"Test Phone","v":1})";
    // Connects and sends nothing at all.
    bool silent = false;
    // Sends message 1 one byte at a time with this pause between bytes.
    std::chrono::milliseconds byteDelay{0};
    // Holds message 1's last byte back until *holdLastByteUntil is true: a handshake
    // that cannot end before the test says so.
    std::shared_ptr<const bool> holdLastByteUntil;
};

// The phone's end of a share connection: the initiator's handshake, then transport
// messages in frames. Independent of the PC's channel code except for the Noise
// state and the frame cutter, which have their own tests.
class PhoneLink : public QObject, public std::enable_shared_from_this<PhoneLink> {
public:
    // Connects (only where the options say) and runs the handshake unless silent.
    // Fails with SocketError when the PC drops the connection or cannot be reached.
    static QCoro::Task<std::shared_ptr<PhoneLink>> connect(PhoneLinkOptions options);
    ~PhoneLink() override;

    // What the handshake gave; empty while silent.
    const QString& code() const { return _code; }
    const QByteArray& pcHello() const { return _pcHello; }
    std::optional<NoiseTransport>& transport() { return _transport; }

    void send(const QByteArray& plaintext);
    void sendFrame(QByteArrayView body);
    // Raw bytes as they are, to break the framing on purpose.
    void sendBytes(const QByteArray& bytes);
    // The next message; none when `timeoutMs` passes first (-1: no limit).
    // SocketError "connection closed" once the PC has closed and every frame was taken.
    QCoro::Task<std::optional<QByteArray>> receive(int timeoutMs = -1);
    QCoro::Task<std::optional<QByteArray>> receiveFrame(int timeoutMs = -1);
    // True when the PC closed the connection within `timeoutMs`.
    QCoro::Task<bool> waitClosed(int timeoutMs);
    bool isClosed() const { return _closed; }
    void close();
    // Hands what is queued to the system at once, then closes, with a reset when
    // asked (as when the phone's app is killed), without a turn of the event loop.
    void goAway(bool reset);
    // Bytes the socket has not yet handed to the system.
    qint64 unsentBytes() const;
    QCoro::Task<void> flush();

private:
    PhoneLink();
    QCoro::Task<void> _open(PhoneLinkOptions options);
    // Until something changes or the deadline passes.
    QCoro::Task<void> _waitChange(QDeadlineTimer deadline);
    void _onReadyRead();
    void _onEnd();

    QTcpSocket* _socket;
    FrameCutter _cutter;
    std::deque<QByteArray> _frames;
    std::optional<NoiseTransport> _transport;
    bool _closed = false;
    QString _code;
    QByteArray _pcHello;
    Waiters _waiters{this};
};

} // namespace ombrel::test
