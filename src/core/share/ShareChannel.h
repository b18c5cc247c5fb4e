// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/SecureBytes.h"
#include "core/share/FrameCutter.h"
#include "core/share/NoisePrimitives.h"
#include "core/share/NoiseTransport.h"
#include "core/share/Waiters.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QAbstractSocket;
class QTcpSocket;

namespace ombrel {

// One phone connection as a channel of whole messages under the Noise transport.
// The PC's side: `acceptHandshake` answers the phone's handshake, then `send` and
// `receive` carry one message each. Everything runs on the UI thread.
//
// The received bytes a connection may hold are bounded (see ShareProtocol.h): a
// peer that sends more than it may closes its own connection.
//
// A channel lives in a shared pointer; each wait holds it, so the owner may drop
// its reference at any time after `close`.
class ShareChannel : public QObject, public std::enable_shared_from_this<ShareChannel> {
    Q_OBJECT
public:
    // Takes over the accepted socket (deleting it: the connection goes on in the
    // channel's own). Reads message 1 (within 10 seconds), answers with message 2 carrying
    // {"name":name,"v":1}, and yields the channel with its transport, code and the
    // phone's name. On any failure the channel is closed and the error passed on:
    // TimeoutError, NoiseException, FormatError "bad handshake payload", SocketError.
    static QCoro::Task<std::shared_ptr<ShareChannel>>
    acceptHandshake(QTcpSocket* socket, NoiseKeyPair s, SecureBytes psk, QString name);

    ~ShareChannel() override;

    // Encrypts and hands the message to the socket at the call, so messages leave
    // (and use their nonces) in call order. A failure reaches only this caller.
    QCoro::Task<void> send(QByteArray plaintext);
    // The next message. Any failure closes the channel and reaches the caller.
    // Messages are decrypted as their frames arrive; the error of one that does not
    // decrypt comes after the messages received before it.
    QCoro::Task<QByteArray> receive();
    // Idempotent. Drops the connection in both directions at once; a waiting
    // `receive` fails with "share channel closed".
    void close();
    // Completes when the socket has written everything it holds (or is gone).
    QCoro::Task<void> flush();

    bool closed() const { return _closed; }
    // Every byte received so far, framed or not: whether the peer said anything at all
    // between two looks.
    qint64 bytesReceived() const { return _bytesReceived; }
    // A frame has begun to arrive and is not complete yet.
    bool midFrame() const { return _cutter.pending() > 0; }
    // Messages that arrived and were not taken by `receive` yet, or bytes the socket
    // holds that were not read yet.
    bool hasUnread() const;
    const QString& code() const { return _code; }
    const QString& peerName() const { return _peerName; }

    void _sendFrame(QByteArrayView body);
    // The next frame body; once the transport is set, the next decrypted message.
    QCoro::Task<QByteArray> _receiveFrame();
    void _onBytes(const QByteArray& chunk);
    // Text with control characters as spaces, trimmed, at most 64 UTF-16 code
    // units; anything else gives the empty text.
    static QString _cleanName(const nlohmann::ordered_json& value);

private:
    explicit ShareChannel(QAbstractSocket* socket);
    // A channel on an accepted socket, which it takes over (and deletes).
    static std::shared_ptr<ShareChannel> make(QTcpSocket* accepted);
    // Cuts what one read of the socket (or of the spare descriptor) gives, and returns
    // the read's count: 0 when nothing is waiting, below 0 once the connection ended.
    qint64 _readOnce(bool spare);
    void _onReadyRead();
    // Frames arrived, bytes were written or the channel closed.
    void _wake() { _waiters.wake(); }
    // The peer's end or a socket error: frames already received stay readable.
    void _end();
    void _letDescriptorGo();
    QCoro::Task<void> _acceptHandshake(NoiseKeyPair s, SecureBytes psk, QString name);

    // A frame as it is cut: queued as it is before the handshake, decrypted after it.
    void _onFrame(QByteArrayView body);

    QAbstractSocket* _socket; // a child of this object
    // A second descriptor of the connection, open until the channel ends: Qt's socket
    // closes its own on a failed write, and the bytes the peer sent before it went
    // must stay readable.
    int _descriptor = -1;
    QByteArray _chunk;
    FrameCutter _cutter;
    std::deque<QByteArray> _frames;
    // Why the frame after the last of `_frames` did not decrypt; the reader gets it
    // once it has taken the messages before.
    std::exception_ptr _failure;
    std::size_t _unreadBytes = 0;
    qint64 _bytesReceived = 0;
    int _framesCut = 0;
    bool _handshakeAnswered = false;
    std::optional<NoiseTransport> _transport;
    bool _closed = false;
    QString _code;
    QString _peerName;
    Waiters _waiters{this};
};

} // namespace ombrel
