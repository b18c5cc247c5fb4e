// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneLink.h"

#include "NoiseInitiator.h"
#include "core/Errors.h"
#include "core/share/ShortCode.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTimer>

#include <climits>

#include <sys/socket.h>

#include <qcoro/qcorotimer.h>

namespace ombrel::test {

// Runs the phone's end of a TCP connection: the handshake first, then encrypted messages in
// frames. Socket signals fill _frames or set _closed and wake _waiters; the coroutines check that
// state in a loop and sleep in _waitChange between checks. _open leaves the transport that send
// and receive need, so neither may be used on a silent link.
PhoneLink::PhoneLink() : _socket(new QTcpSocket(this)) {
    QObject::connect(_socket, &QTcpSocket::readyRead, this, &PhoneLink::_onReadyRead);
    QObject::connect(_socket, &QTcpSocket::disconnected, this, &PhoneLink::_onEnd);
    QObject::connect(_socket, &QTcpSocket::errorOccurred, this, &PhoneLink::_onEnd);
    QObject::connect(_socket, &QTcpSocket::connected, this, [this] { _waiters.wake(); });
    QObject::connect(_socket, &QTcpSocket::bytesWritten, this, [this] { _waiters.wake(); });
}

PhoneLink::~PhoneLink() {
    // Aborting here lets any last signal reach the slots while the members they use still exist.
    _socket->abort();
}

void PhoneLink::_onReadyRead() {
    // _onEnd also comes through here, when the socket may already be closed for reading.
    if (!_socket->isOpen()) return;
    _cutter.append(_socket->readAll(),
                   [this](QByteArray body) { _frames.push_back(std::move(body)); });
    _waiters.wake();
}

void PhoneLink::_onEnd() {
    // Bytes that arrived just before the end still become frames. A second signal for the same end
    // changes nothing.
    _onReadyRead();
    _closed = true;
    _waiters.wake();
}

void PhoneLink::close() {
    // Drops whatever is still queued; await flush() first if it has to arrive.
    _socket->abort();
    _closed = true;
    _waiters.wake();
}

void PhoneLink::goAway(bool reset) {
    _socket->flush();
    if (reset) {
        // Linger on with a time of 0 makes the system send a reset when the socket closes, instead
        // of an orderly end.
        const linger now{1, 0};
        ::setsockopt(int(_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    close();
}

QCoro::Task<void> PhoneLink::_waitChange(QDeadlineTimer deadline) {
    // Lives as long as this wait. Its timeout wakes all waiters, and each loop then checks its own
    // deadline.
    QTimer timer;
    if (!deadline.isForever()) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { _waiters.wake(); });
        // QTimer takes an int, so a longer wait is cut to INT_MAX.
        timer.start(int(std::min<qint64>(deadline.remainingTime(), INT_MAX)));
    }
    auto change = _waiters.next();
    co_await change;
}

QCoro::Task<std::shared_ptr<PhoneLink>> PhoneLink::connect(PhoneLinkOptions options) {
    // The constructor is private, which rules out make_shared. The link must be owned by a
    // shared_ptr before _open calls shared_from_this.
    std::shared_ptr<PhoneLink> link(new PhoneLink());
    auto opening = link->_open(std::move(options));
    co_await opening;
    co_return link;
}

QCoro::Task<void> PhoneLink::_open(PhoneLinkOptions options) {
    // Keeps the link alive while the coroutine is suspended, even if the caller lets go of it.
    const auto self = shared_from_this();
    _socket->connectToHost(options.host, options.port);
    const QDeadlineTimer deadline(5000);
    while (_socket->state() != QAbstractSocket::ConnectedState) {
        // A refused connection arrives as _closed through errorOccurred, well before the 5 s are
        // over.
        if (_closed || deadline.hasExpired()) throw SocketError("cannot connect");
        auto change = _waitChange(deadline);
        co_await change;
    }
    if (options.silent) co_return;

    NoiseInitiator initiator(options.prologue, options.pcPublicKey, options.psk);
    const QByteArray frame = frameOf(initiator.writeMessage1(options.hello));
    if (options.byteDelay.count() > 0) {
        for (char byte : frame) {
            sendBytes(QByteArray(1, byte));
            auto pause = QCoro::sleepFor(options.byteDelay);
            co_await pause;
            if (_closed) throw SocketError("connection closed");
        }
    } else if (options.holdLastByteUntil) {
        sendBytes(frame.first(frame.size() - 1));
        // Polled every 10 ms, since setting the flag wakes nobody.
        while (!*options.holdLastByteUntil) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await pause;
            if (_closed) throw SocketError("connection closed");
        }
        sendBytes(frame.last(1));
    } else {
        sendBytes(frame);
    }
    auto reply = receiveFrame(30'000);
    const std::optional<QByteArray> message2 = co_await reply;
    if (!message2) throw SocketError("no answer from the PC");
    _pcHello = initiator.readMessage2(*message2);
    // The transport exists only once message 2 has been read, and the initiator holding it ends
    // with this function.
    _transport = std::move(initiator.transport());
    // Both ends hold the same handshake hash, so both can derive the same code.
    _code = shortCode(_transport->handshakeHash());
}

void PhoneLink::sendBytes(const QByteArray& bytes) {
    if (_closed) throw SocketError("connection closed");
    _socket->write(bytes);
}

void PhoneLink::sendFrame(QByteArrayView body) {
    sendBytes(frameOf(body));
}

void PhoneLink::send(const QByteArray& plaintext) {
    sendFrame(_transport->encrypt(plaintext));
}

QCoro::Task<std::optional<QByteArray>> PhoneLink::receiveFrame(int timeoutMs) {
    const auto self = shared_from_this();
    const QDeadlineTimer deadline(timeoutMs);
    // Frames come before _closed, so those that arrived before the end are handed out before the
    // error.
    while (_frames.empty()) {
        if (_closed) throw SocketError("connection closed");
        if (deadline.hasExpired()) co_return std::nullopt;
        auto change = _waitChange(deadline);
        co_await change;
    }
    QByteArray body = std::move(_frames.front());
    _frames.pop_front();
    co_return body;
}

QCoro::Task<std::optional<QByteArray>> PhoneLink::receive(int timeoutMs) {
    auto next = receiveFrame(timeoutMs);
    std::optional<QByteArray> body = co_await next;
    // A timeout takes no frame, so the next call can still receive the message.
    if (!body) co_return std::nullopt;
    co_return _transport->decrypt(*body);
}

QCoro::Task<bool> PhoneLink::waitClosed(int timeoutMs) {
    const auto self = shared_from_this();
    const QDeadlineTimer deadline(timeoutMs);
    while (!_closed && !deadline.hasExpired()) {
        auto change = _waitChange(deadline);
        co_await change;
    }
    co_return _closed;
}

qint64 PhoneLink::unsentBytes() const {
    return _socket->bytesToWrite();
}

QCoro::Task<void> PhoneLink::flush() {
    const auto self = shared_from_this();
    // Has no deadline: it ends when the queue is empty or the link closes, and bytesWritten wakes
    // it in between.
    while (!_closed && _socket->bytesToWrite() > 0) {
        auto change = _waitChange(QDeadlineTimer(QDeadlineTimer::Forever));
        co_await change;
    }
}

} // namespace ombrel::test
