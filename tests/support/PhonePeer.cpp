// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhonePeer.h"

#include "PhoneWire.h"
#include "core/Errors.h"
#include "core/crypto/VaultNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <deque>

namespace ombrel::test {

namespace {

using Answer = std::deque<QByteArray>;

// Plays the phone that serves a vault folder to the PC over a PhoneLink, correctly or with a fault
// the options choose. Server::run sends a refusal or a permission, then receives and decodes
// requests in a loop. answer builds the whole list of response pieces before the first is sent, so
// a RequestFailed thrown on the way becomes a single error response. The pieces then go out
// directly, through sendWrongly, or from _held when answers are interleaved. At the end the link
// is flushed and closed.
struct RequestFailed {
    QString reason;
};

QByteArray jsonBytes(const nlohmann::ordered_json& json) {
    return QByteArray::fromStdString(json.dump());
}

// The pieces of `bytes` as `data` responses, the last one marked.
Answer dataPieces(std::uint32_t id, const QByteArray& bytes, qsizetype pieceSize) {
    Answer pieces;
    qsizetype at = 0;
    // Runs at least once, so empty content still gives one piece marked last. 25 bytes in pieces
    // of 10 give 10, 10 and 5. pieceSize must be above 0, or the loop would not advance.
    do {
        const qsizetype n = std::min(pieceSize, bytes.size() - at);
        pieces.push_back(
            encodeResponse(ShareResponseType::data, id, at + n == bytes.size(), bytes.mid(at, n)));
        at += n;
    } while (at < bytes.size());
    return pieces;
}

// Serves one link: the flags and held answers below belong to that single conversation.
class Server {
public:
    Server(std::shared_ptr<PhoneLink> link, PhonePeerOptions options)
        : _link(std::move(link)), _options(std::move(options)),
          _vaultPath(QDir(_options.dataDir).filePath(_options.vaultName)) {}

    QCoro::Task<void> run();

private:
    void respond(QByteArray message);
    Answer answer(const PhoneRequest& r) const;
    // A path inside the vault folder; nothing that could leave it.
    QString resolve(const QString& relative) const;
    QByteArray readRange(const QString& path, std::uint64_t offset, std::uint32_t length) const;
    void sendHeld();
    // Sends the answer as the options say; false when the phone is to stop serving.
    bool sendWrongly(const PhoneRequest& r, Answer pieces);

    std::shared_ptr<PhoneLink> _link;
    PhonePeerOptions _options;
    QString _vaultPath;
    // Limits the fault to one response; later ones go out unchanged.
    bool _badSent = false;
    // A frame was begun and never finished: whatever followed would be read as its body.
    bool _stalled = false;
    // Filled only when interleaving; each entry is the unsent rest of one answer.
    std::deque<Answer> _held;
};

// Replies to requests pass through here, and the first is spoilt if the options ask for it. The
// refused, allowed and stopped messages use _link->send directly, so they do not use up the fault.
void Server::respond(QByteArray message) {
    if (_options.badResponse != BadResponse::none && !_badSent) {
        _badSent = true;
        switch (_options.badResponse) {
        case BadResponse::tooShort:
            // The length is given because the literal contains zero bytes, which would otherwise
            // end it after the first byte.
            message = QByteArray("\x80\0\0\0\x01", 5);
            break;
        case BadResponse::highBitClear:
            message[0] = 0x06;
            break;
        case BadResponse::typeAboveFive:
            // 0x86 keeps the high bit set and has 6 in the bits below it.
            message[0] = char(0x86);
            break;
        case BadResponse::none:
            break;
        }
    }
    _link->send(message);
}

// Takes the correct pieces and bends them. Cases that return true let the phone go on serving.
bool Server::sendWrongly(const PhoneRequest& r, Answer pieces) {
    switch (_options.wrongAnswer) {
    case WrongAnswer::none:
        break;
    case WrongAnswer::silence:
        return true;
    case WrongAnswer::wrongId:
        for (QByteArray& piece : pieces) {
            // Only the id changes: request 3 is answered as 1003, with type, last mark and payload
            // kept.
            const ShareResponse right = ShareResponse::decode(piece);
            respond(encodeResponse(right.type, r.id + 1000, right.last, right.payload));
        }
        return true;
    case WrongAnswer::stallMidFrame:
        // sendBytes adds neither encryption nor a frame header, so these bytes reach the PC as
        // they are.
        _link->sendBytes(QByteArray("\xEA\x60", 2) + QByteArray(100, 's'));
        _stalled = true;
        return true;
    case WrongAnswer::asData: {
        QByteArray text;
        for (const QByteArray& piece : pieces)
            text += ShareResponse::decode(piece).payload;
        // 25 bytes go out as 12, 12 and 1. The lower bound of 1 keeps a text of 0 or 1 bytes from
        // giving a piece size of 0.
        for (QByteArray& piece : dataPieces(r.id, text, std::max<qsizetype>(1, text.size() / 2)))
            respond(std::move(piece));
        return true;
    }
    case WrongAnswer::tooManyBytes: {
        QByteArray bytes;
        for (const QByteArray& piece : pieces)
            bytes += ShareResponse::decode(piece).payload;
        // One byte more than the right answer. If that was 20 bytes in pieces of 10, the extra
        // byte makes a third piece.
        for (QByteArray& piece : dataPieces(r.id, bytes + '+', _options.pieceSize))
            respond(std::move(piece));
        return true;
    }
    case WrongAnswer::resetMidRead: {
        // At least one piece goes out, and none of them is the last.
        const std::size_t half = std::max<std::size_t>(1, pieces.size() / 2);
        for (std::size_t i = 0; i < half; ++i)
            respond(encodeResponse(ShareResponseType::data, r.id, false,
                                   ShareResponse::decode(pieces[i]).payload));
        // The queued pieces are handed to the system before the reset, and false makes run leave
        // its loop.
        _link->goAway(true);
        return false;
    }
    }
    for (QByteArray& piece : pieces)
        respond(std::move(piece));
    return true;
}

// Pieces of the held answers in turn, one from each, until all are out.
void Server::sendHeld() {
    while (!_held.empty()) {
        // Answers A1 A2 A3 and B1 go out as A1, B1, A2, A3. An answer is erased once its last
        // piece is sent, so front() always has a piece to give.
        for (auto it = _held.begin(); it != _held.end();) {
            respond(std::move(it->front()));
            it->pop_front();
            it = it->empty() ? _held.erase(it) : std::next(it);
        }
    }
}

QString Server::resolve(const QString& relative) const {
    if (relative.isEmpty()) return _vaultPath;
    // An empty part means a leading, trailing or doubled slash. The path is refused before any
    // file is touched.
    for (const QString& part : relative.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'\\'))
            throw RequestFailed{"bad path"};
    }
    return _vaultPath + u'/' + relative;
}

QByteArray Server::readRange(const QString& path, std::uint64_t offset,
                             std::uint32_t length) const {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw RequestFailed{"not found"};
    // Compared as unsigned, before the cast, so a huge offset cannot turn negative. An offset at
    // or past the end gives no bytes, which dataPieces sends as one empty last piece.
    if (offset >= std::uint64_t(file.size())) return {};
    file.seek(qint64(offset));
    // Cut at the end of the file: 50 bytes from offset 90 of a 100-byte file give 10.
    return file.read(std::min<qint64>(length, file.size() - qint64(offset)));
}

Answer Server::answer(const PhoneRequest& r) const {
    switch (ShareRequestType(r.type)) {
    case ShareRequestType::open:
        // A wrong name is not an error; the answer just says found is false.
        return {encodeResponse(
            ShareResponseType::info, r.id, false,
            jsonBytes({{"found", r.path == _options.vaultName && QFileInfo(_vaultPath).isDir()}}))};
    case ShareRequestType::getDb: {
        // The database lies beside the vault folder, under the same name with .db added.
        QFile db(_vaultPath + ".db");
        if (!db.open(QIODevice::ReadOnly)) throw RequestFailed{"no database"};
        return dataPieces(r.id, db.readAll(), _options.pieceSize);
    }
    case ShareRequestType::list: {
        const QString folder = resolve(r.path);
        if (!QFileInfo(folder).isDir()) throw RequestFailed{"not found"};
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        // Hidden and system entries are listed too, and sorting by name keeps the order the same
        // from run to run.
        const QFileInfoList infos = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& info : infos)
            entries.push_back({{"n", info.fileName().toStdString()},
                               {"d", info.isDir()},
                               {"s", info.isDir() ? 0 : info.size()}});
        return {encodeResponse(ShareResponseType::info, r.id, false, jsonBytes(entries))};
    }
    case ShareRequestType::read:
        return dataPieces(r.id, readRange(resolve(r.path), r.offset, r.length), _options.pieceSize);
    default:
        throw RequestFailed{"unknown request"};
    }
}

QCoro::Task<void> Server::run() {
    // After a refusal no request is read; the link is only flushed and closed.
    if (!_options.refuse.isEmpty()) {
        _link->send(
            encodeResponse(ShareResponseType::refused, 0, false, _options.refuse.toLatin1()));
    } else {
        if (_options.allow) {
            // A name that yields no salt is still allowed, with an empty payload.
            const auto salt = saltOfVaultName(_options.vaultName);
            _link->send(
                encodeResponse(ShareResponseType::allowed, 0, false, salt.value_or(QByteArray())));
        }
        int count = 0;
        for (;;) {
            std::optional<QByteArray> message;
            try {
                // With answers held for interleaving, a short pause sends them anyway.
                auto next = _link->receive(_held.empty() ? -1 : 100);
                message = co_await next;
            } catch (const OmbrelError&) {
                break; // the PC closed, or sent what does not decrypt
            }
            // No message means the 100 ms ran out, which happens only with an answer held: it
            // waited for a partner that did not come.
            if (!message) {
                sendHeld();
                continue;
            }
            PhoneRequest request;
            try {
                request = decodeRequest(*message);
            } catch (const FormatError&) {
                // The id could not be decoded, so the error carries 0.
                respond(encodeResponse(ShareResponseType::error, 0, false, "bad request"));
                continue;
            }
            if (request.type == int(ShareRequestType::bye)) break;
            // Counts decoded requests other than bye. With stopAt 3, two are answered and the
            // third gets the stopped message; 0 never matches, since the count starts at 1.
            if (++count == _options.stopAt) {
                _link->send(encodeResponse(ShareResponseType::stopped, 0));
                break;
            }
            if (_options.responseDelay.count() > 0) {
                auto pause = QCoro::sleepFor(_options.responseDelay);
                co_await pause;
                // The PC may have closed during the pause, and sending would then throw.
                if (_link->isClosed()) break;
            }
            // Requests are still received and counted, but nothing more is sent in reply.
            if (_stalled) continue;
            try {
                Answer pieces = answer(request);
                // Only these two requests are answered in data pieces, so only they are held for
                // interleaving.
                const bool data = ShareRequestType(request.type) == ShareRequestType::getDb ||
                                  ShareRequestType(request.type) == ShareRequestType::read;
                // A wrongOn of 0 applies the fault to every type of request.
                if (_options.wrongAnswer != WrongAnswer::none &&
                    (_options.wrongOn == 0 || _options.wrongOn == request.type)) {
                    if (!sendWrongly(request, std::move(pieces))) break;
                } else if (_options.interleave && data) {
                    _held.push_back(std::move(pieces));
                    if (_held.size() >= 2) sendHeld();
                } else {
                    for (QByteArray& piece : pieces)
                        respond(std::move(piece));
                }
            } catch (const RequestFailed& failed) {
                respond(encodeResponse(ShareResponseType::error, request.id, false,
                                       failed.reason.toLatin1()));
            }
        }
        // The loop can end with one answer still held. It is dropped if the link is closed, or if
        // an unfinished frame would swallow it.
        if (!_link->isClosed() && !_stalled) sendHeld();
    }
    // close() aborts the socket, so the queue has to drain first.
    auto written = _link->flush();
    co_await written;
    _link->close();
}

} // namespace

QCoro::Task<void> PhonePeer::serve(std::shared_ptr<PhoneLink> link, PhonePeerOptions options) {
    // The server lives in this coroutine's frame, so run must be awaited here; returning its task
    // would leave it using a destroyed object.
    Server server(std::move(link), std::move(options));
    auto running = server.run();
    co_await running;
}

} // namespace ombrel::test
