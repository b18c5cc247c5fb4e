// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/ShareChannel.h"

#include "core/Errors.h"
#include "core/share/NoiseResponder.h"
#include "core/share/ShareProtocol.h"
#include "core/share/ShortCode.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

constexpr qsizetype kMaxNameLength = 64;

[[noreturn]] void channelClosed() {
    throw SocketError("share channel closed");
}

} // namespace

ShareChannel::ShareChannel(QAbstractSocket* socket) : _socket(socket) {
    _socket->setParent(this);
    connect(_socket, &QAbstractSocket::readyRead, this, &ShareChannel::_onReadyRead);
    connect(_socket, &QAbstractSocket::bytesWritten, this, &ShareChannel::_wake);
    connect(_socket, &QAbstractSocket::errorOccurred, this, &ShareChannel::_end);
    connect(_socket, &QAbstractSocket::disconnected, this, &ShareChannel::_end);
}

std::shared_ptr<ShareChannel> ShareChannel::make(QTcpSocket* accepted) {
    // QTcpSocket asks the system how much is waiting and copies it into a buffer of its
    // own before each read; an unbuffered socket on the same connection reads straight
    // into the channel's buffer, which spares a copy and a system call per read.
    const QByteArray early = accepted->readAll();
    int descriptor = -1;
    if (accepted->state() == QAbstractSocket::ConnectedState)
        descriptor = ::fcntl(int(accepted->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    delete accepted;
    auto* socket = new QAbstractSocket(QAbstractSocket::TcpSocket, nullptr);
    std::shared_ptr<ShareChannel> channel(new ShareChannel(socket));
    if (descriptor >= 0) {
        channel->_descriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                         QIODevice::ReadWrite | QIODevice::Unbuffered))
            ::close(descriptor);
    }
    // Bytes that came before the channel existed are cut like any others.
    if (!early.isEmpty()) channel->_onBytes(early);
    if (socket->state() != QAbstractSocket::ConnectedState) channel->_end();
    return channel;
}

ShareChannel::~ShareChannel() {
    _socket->disconnect(this);
    _socket->abort();
    _letDescriptorGo();
}

void ShareChannel::_letDescriptorGo() {
    if (_descriptor >= 0) ::close(_descriptor);
    _descriptor = -1;
}

qint64 ShareChannel::_readOnce(bool spare) {
    // One buffer for every read: fresh memory per read costs page faults.
    _chunk.resize(qsizetype(share::kSocketReadChunk));
    const qint64 n =
        spare ? qint64(::recv(_descriptor, _chunk.data(), std::size_t(_chunk.size()), MSG_DONTWAIT))
              : _socket->read(_chunk.data(), _chunk.size());
    _chunk.truncate(qsizetype(std::max<qint64>(n, 0)));
    if (n > 0) _onBytes(_chunk);
    return n;
}

void ShareChannel::_onReadyRead() {
    // One read a turn: whatever is left brings the next turn at once. An unbuffered
    // socket tells of the peer's end only here.
    if (!_closed && _readOnce(false) < 0) _end();
}

void ShareChannel::_onFrame(QByteArrayView body) {
    ++_framesCut;
    // Frames from a failed one on are never read: they only count towards the limit,
    // as they would waiting in the queue.
    if (_failure) {
        _unreadBytes += std::size_t(body.size());
        return;
    }
    if (!_transport) {
        _frames.push_back(body.toByteArray());
    } else {
        // Decrypted while the bytes are fresh in the cache, straight from the read.
        try {
            _frames.push_back(_transport->decrypt(body));
        } catch (...) {
            _failure = std::current_exception();
            _unreadBytes += std::size_t(body.size());
            return;
        }
    }
    _unreadBytes += std::size_t(_frames.back().size());
}

void ShareChannel::_onBytes(const QByteArray& chunk) {
    if (_closed) return;
    _bytesReceived += chunk.size();
    const std::size_t before = _frames.size();
    _cutter.cut(chunk, [this](QByteArrayView body) { _onFrame(body); });
    // Until message 2 is out the phone may have sent exactly one frame.
    const bool pastHandshake =
        !_handshakeAnswered && (_framesCut > 1 || (_framesCut == 1 && _cutter.pending() > 0));
    const bool pastUnread = _unreadBytes + std::size_t(_cutter.pending()) > share::kMaxUnreadBytes;
    if (pastHandshake || pastUnread) {
        close();
        return;
    }
    if (_frames.size() != before || _failure) _wake();
}

bool ShareChannel::hasUnread() const {
    return !_frames.empty() || _failure || (!_closed && _socket->bytesAvailable() > 0);
}

void ShareChannel::_end() {
    if (_closed) return;
    _socket->disconnect(this);
    // Whatever arrived before the end is still the peer's word (a refusal, say). It is
    // read through the spare descriptor: Qt's socket may have closed its own already.
    while (!_closed && _descriptor >= 0 && _readOnce(true) > 0) {
    }
    _letDescriptorGo();
    if (_closed) return;
    _closed = true;
    _socket->abort();
    _wake();
}

void ShareChannel::close() {
    if (_closed) return;
    _closed = true;
    _socket->disconnect(this);
    _socket->abort();
    _letDescriptorGo();
    _frames.clear();
    _unreadBytes = 0;
    _failure = nullptr;
    _wake();
}

void ShareChannel::_sendFrame(QByteArrayView body) {
    if (_closed) channelClosed();
    const QByteArray frame = frameOf(body);
    if (_socket->write(frame) != frame.size()) {
        // The peer is gone; what it sent before stays readable.
        _end();
        channelClosed();
    }
    // Out now rather than on the next turn of the event loop: the phone starts on a
    // request while the PC gets ready for the answer.
    _socket->flush();
}

QCoro::Task<QByteArray> ShareChannel::_receiveFrame() {
    const auto self = shared_from_this();
    while (_frames.empty()) {
        if (_failure) std::rethrow_exception(_failure);
        if (_closed) channelClosed();
        auto change = _waiters.next();
        co_await change;
    }
    QByteArray body = std::move(_frames.front());
    _frames.pop_front();
    _unreadBytes -= std::size_t(body.size());
    co_return body;
}

QCoro::Task<void> ShareChannel::send(QByteArray plaintext) {
    if (_closed) channelClosed();
    if (!_transport) throw SocketError("share channel not ready");
    _sendFrame(_transport->encrypt(plaintext));
    co_return;
}

QCoro::Task<QByteArray> ShareChannel::receive() {
    const auto self = shared_from_this();
    try {
        if (!_transport) throw SocketError("share channel not ready");
        auto next = _receiveFrame();
        co_return co_await next;
    } catch (...) {
        close();
        throw;
    }
}

QCoro::Task<void> ShareChannel::flush() {
    const auto self = shared_from_this();
    while (!_closed && _socket->bytesToWrite() > 0) {
        auto change = _waiters.next();
        co_await change;
    }
}

QString ShareChannel::_cleanName(const nlohmann::ordered_json& value) {
    if (!value.is_string()) return {};
    QString name = QString::fromStdString(value.get<std::string>());
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u' ';
    name = name.trimmed();
    if (name.size() > kMaxNameLength) {
        name.truncate(kMaxNameLength);
        // Half a surrogate pair is no character: leave it out.
        if (name.back().isHighSurrogate()) name.chop(1);
    }
    return name;
}

QCoro::Task<std::shared_ptr<ShareChannel>>
ShareChannel::acceptHandshake(QTcpSocket* socket, NoiseKeyPair s, SecureBytes psk, QString name) {
    const std::shared_ptr<ShareChannel> channel = make(socket);
    auto handshake = channel->_acceptHandshake(std::move(s), std::move(psk), std::move(name));
    co_await handshake;
    co_return channel;
}

QCoro::Task<void> ShareChannel::_acceptHandshake(NoiseKeyPair s, SecureBytes psk, QString name) {
    const auto self = shared_from_this();
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, [this, &timedOut] {
        timedOut = true;
        close();
    });
    timer.start(share::kHandshakeTimeout);
    try {
        NoiseResponder responder(share::kPrologue, std::move(s), std::move(psk));
        auto first = _receiveFrame();
        const QByteArray message1 = co_await first;
        timer.stop();
        const QByteArray payload = responder.readMessage1(message1);
        // The parser also rejects text that is not UTF-8.
        const auto hello = nlohmann::ordered_json::parse(
            payload.constData(), payload.constData() + payload.size(), nullptr, false);
        if (hello.is_discarded() || !hello.is_object()) throw FormatError("bad handshake payload");
        const auto peer = hello.find("name");
        _peerName = peer == hello.end() ? QString() : _cleanName(*peer);

        nlohmann::ordered_json reply;
        reply["name"] = name.toStdString();
        reply["v"] = 1;
        const std::string replyText = reply.dump();
        _sendFrame(
            responder.writeMessage2(QByteArrayView(replyText.data(), qsizetype(replyText.size()))));
        _handshakeAnswered = true;
        _transport = std::move(responder.transport());
        _code = shortCode(_transport->handshakeHash());
    } catch (...) {
        close();
        if (timedOut) throw TimeoutError("share handshake timed out");
        throw;
    }
}

} // namespace ombrel
