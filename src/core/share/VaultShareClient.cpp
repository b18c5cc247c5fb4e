// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/VaultShareClient.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/platform/PieceBuffer.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareRefused.h"
#include "core/share/ShareResponse.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace ombrel {

namespace {

// A `read` buffer is made this large at once, so its pieces are never moved.
constexpr qint64 kReserveAtMost = 4 << 20;
// A database's size is not announced. Its buffer sets aside this much address space at
// its first piece (memory is committed only as it is made ready), so that it never
// moves while it grows, and is made ready ahead of the pieces in steps, each in one call
// instead of a page fault per 4 KiB as they land.
constexpr qint64 kDatabaseReserve = qint64(1) << 30;
constexpr qint64 kDatabaseStep = 4 << 20;

void growAhead(QByteArray& buffer, qint64 adding) {
    const qint64 have = buffer.size();
    const qint64 end = have + adding;
    if (have > 0 && have / kDatabaseStep == end / kDatabaseStep) return; // inside the ready step
    const qint64 ready = (end / kDatabaseStep + 2) * kDatabaseStep;
    if (ready > buffer.capacity() &&
        !reserveWhole(buffer, std::max({ready, kDatabaseReserve, 2 * buffer.capacity()})))
        return; // no address space for that much: the pieces are appended as they come
    makeRoom(buffer, ready);
}
// How long a goodbye waits for the socket to take it.
constexpr int kByeFlushMs = 1000;

const QString kNoAnswer = QStringLiteral("the phone did not answer in time");

[[noreturn]] void badResponse() {
    throw FormatError("bad response");
}

} // namespace

VaultShareClient::VaultShareClient(std::shared_ptr<ShareChannel> channel)
    : _channel(std::move(channel)) {
    // Runs on its own; it stops when the channel closes or the client is gone.
    auto loop = _readLoop(QPointer<VaultShareClient>(this), _channel);
}

VaultShareClient::~VaultShareClient() {
    _channel->close();
}

QCoro::Task<void> VaultShareClient::_readLoop(QPointer<VaultShareClient> self,
                                              std::shared_ptr<ShareChannel> channel) {
    for (;;) {
        std::optional<QByteArray> message;
        try {
            auto next = channel->receive();
            message = co_await next;
        } catch (...) {
            logSwallowed(lcShare, "share ended on reading");
        }
        // A client that went away has ended everything with it.
        if (!self) co_return;
        if (!message) break;
        try {
            if (!self->_onMessage(*message)) break;
        } catch (...) {
            logSwallowed(lcShare, "share ended on an answer not understood");
            break;
        }
    }
    self->_end();
}

bool VaultShareClient::_onMessage(const QByteArray& message) {
    // The header alone is decoded: a `data` payload goes from the message straight to
    // its request's bytes, copied once.
    const ShareResponse r =
        ShareResponse::decode(message.first(std::min(message.size(), ShareResponse::kHeaderSize)));
    const QByteArrayView payload =
        QByteArrayView(message).sliced(r.payload.size() + ShareResponse::kHeaderSize);
    switch (r.type) {
    case ShareResponseType::allowed:
        if (payload.size() == ShareResponse::kSaltSize) _vaultSalt = payload.toByteArray();
        _allowed.complete(true);
        return true;
    case ShareResponseType::stopped:
        _reason = QStringLiteral("the phone stopped sharing");
        return false;
    case ShareResponseType::refused:
        _reason = QString::fromLatin1(payload);
        return false;
    case ShareResponseType::info:
    case ShareResponseType::data:
    case ShareResponseType::error:
        break;
    }
    const auto it = _pending.find(r.id);
    if (it == _pending.end()) return true;
    const std::shared_ptr<Pending> pending = it->second;
    // The phone is at work on this request, and perhaps answers in order: the requests
    // sent after it wait their turn.
    for (auto later = it; later != _pending.end(); ++later)
        _progress(*later->second);
    switch (r.type) {
    case ShareResponseType::error:
        _pending.erase(it);
        pending->result.fail(ShareRefused(QString::fromLatin1(payload)));
        break;
    case ShareResponseType::info: {
        // Parsed before the request is settled: text that is not JSON ends the share,
        // and the end fails the request.
        nlohmann::json json = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
        if (json.is_discarded()) badResponse();
        _pending.erase(it);
        // An `info` is no answer to a request for bytes: taken as one, it would give a
        // file or database that is empty. The request fails; the share goes on.
        if (pending->wantsData)
            pending->result.fail(FormatError("bad response"));
        else
            pending->result.complete(Result{std::move(json), {}});
        break;
    }
    case ShareResponseType::data:
        // Pieces are no answer to a request for an `info`, and more than was asked for
        // is no answer to a `read`: the request fails, the share goes on, and the rest
        // of its pieces find no request.
        if (!pending->wantsData ||
            (pending->limit && pending->received + payload.size() > *pending->limit)) {
            _pending.erase(it);
            pending->result.fail(FormatError("bad response"));
            break;
        }
        if (!pending->limit) growAhead(pending->buffer, payload.size());
        pending->buffer.append(payload);
        pending->received += payload.size();
        if (r.last) {
            _pending.erase(it);
            pending->result.complete(Result{{}, std::exchange(pending->buffer, {})});
        }
        // Told last: the callee may do anything, even end the share.
        if (pending->progress) pending->progress(pending->received, -1);
        break;
    default:
        break;
    }
    return true;
}

void VaultShareClient::_progress(Pending& pending) {
    pending.lastProgress = std::chrono::steady_clock::now();
    pending.heardAt = _channel->bytesReceived();
}

void VaultShareClient::_onTimeUp(std::uint32_t id) {
    const auto it = _pending.find(id);
    if (it == _pending.end()) return;
    const std::shared_ptr<Pending> pending = it->second;
    const auto now = std::chrono::steady_clock::now();
    const auto left = pending->lastProgress + pending->patience - now;
    if (left > left.zero()) {
        pending->deadline.start(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    // What already arrived is looked at before the time counts as up: a busy turn of
    // the event loop may have held the answer back.
    if (_channel->hasUnread()) {
        pending->lastProgress = now;
        pending->deadline.start(pending->patience);
        return;
    }
    const bool heard = _channel->bytesReceived() != pending->heardAt;
    // A frame still arriving may be this request's piece, from a slow phone.
    if (heard && _channel->midFrame()) {
        _progress(*pending);
        pending->deadline.start(pending->patience);
        return;
    }
    _pending.erase(it);
    pending->result.fail(TimeoutError(kNoAnswer));
    // Not a byte in all that time: the phone or the way to it is gone.
    if (!heard) {
        _reason = kNoAnswer;
        _end();
    }
}

std::optional<std::chrono::milliseconds> VaultShareClient::_timeLeft(std::uint32_t id) const {
    const auto it = _pending.find(id);
    if (it == _pending.end()) return std::nullopt;
    const Pending& pending = *it->second;
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::floor<std::chrono::milliseconds>(
                        pending.lastProgress + pending.patience - std::chrono::steady_clock::now()));
}

void VaultShareClient::_end() {
    if (_ended.isComplete()) return;
    _channel->close();
    const auto pending = std::exchange(_pending, {});
    for (const auto& [id, p] : pending)
        p->result.fail(ShareRefused(_reason));
    _allowed.fail(ShareRefused(_reason));
    _ended.complete(_reason);
    emit shareEnded(_reason);
}

QCoro::Task<void> VaultShareClient::allowed() {
    const auto self = shared_from_this();
    auto waiting = _allowed.wait();
    co_await waiting;
}

QCoro::Task<QString> VaultShareClient::ended() {
    const auto self = shared_from_this();
    auto waiting = _ended.wait();
    co_return co_await waiting;
}

QCoro::Task<VaultShareClient::Result>
VaultShareClient::_request(ShareRequestType type, QString path, std::uint64_t offset,
                           std::uint32_t length, QByteArray into, ShareProgress progress) {
    const auto self = shared_from_this();
    if (isEnded()) throw ShareRefused(QStringLiteral("the session has ended"));
    const std::uint32_t id = _nextId++;
    const auto pending = std::make_shared<Pending>(this);
    pending->buffer = std::move(into);
    if (type == ShareRequestType::read) pending->limit = length;
    pending->wantsData = type == ShareRequestType::read || type == ShareRequestType::getDb;
    pending->progress = std::move(progress);
    pending->patience = type == ShareRequestType::getDb ? _deadlines.database : _deadlines.answer;
    pending->deadline.setSingleShot(true);
    connect(&pending->deadline, &QTimer::timeout, this, [this, id] { _onTimeUp(id); });
    _progress(*pending);
    pending->deadline.start(pending->patience);
    _pending.emplace(id, pending);
    try {
        auto sending = _channel->send(ShareRequest::encode(type, id, path, offset, length));
        co_await sending;
    } catch (...) {
        _pending.erase(id);
        throw;
    }
    // The memory for the answer is made ready while the phone works on the request;
    // its pieces come in on later turns of the event loop.
    if (type == ShareRequestType::read)
        makeRoom(pending->buffer, pending->buffer.size() + std::min<qint64>(length, kReserveAtMost));
    auto result = pending->result.take();
    co_return co_await result;
}

QCoro::Task<bool> VaultShareClient::open(QString name) {
    auto request = _request(ShareRequestType::open, std::move(name));
    const Result result = co_await request;
    const auto found = result.json.find("found");
    if (!result.json.is_object() || found == result.json.end() || !found->is_boolean())
        badResponse();
    co_return found->get<bool>();
}

QCoro::Task<QList<ShareEntry>> VaultShareClient::list(QString path) {
    auto request = _request(ShareRequestType::list, std::move(path));
    const Result result = co_await request;
    if (!result.json.is_array()) badResponse();
    QList<ShareEntry> entries;
    entries.reserve(qsizetype(result.json.size()));
    for (const nlohmann::json& e : result.json) {
        if (!e.is_object()) badResponse();
        const auto n = e.find("n");
        const auto d = e.find("d");
        const auto s = e.find("s");
        if (n == e.end() || !n->is_string() || d == e.end() || !d->is_boolean() || s == e.end() ||
            !s->is_number_integer() || s->get<std::int64_t>() < 0)
            badResponse();
        entries.append(ShareEntry{QString::fromStdString(n->get<std::string>()), d->get<bool>(),
                                  qint64(s->get<std::int64_t>())});
    }
    co_return entries;
}

QCoro::Task<QByteArray> VaultShareClient::read(QString path, std::uint64_t offset,
                                               std::uint32_t length, QByteArray into) {
    auto request =
        _request(ShareRequestType::read, std::move(path), offset, length, std::move(into));
    Result result = co_await request;
    co_return std::move(result.bytes);
}

QCoro::Task<QByteArray> VaultShareClient::getDb(ShareProgress progress) {
    auto request = _request(ShareRequestType::getDb, {}, 0, 0, {}, std::move(progress));
    Result result = co_await request;
    co_return std::move(result.bytes);
}

QCoro::Task<void> VaultShareClient::bye() {
    const auto self = shared_from_this();
    const std::shared_ptr<ShareChannel> channel = _channel;
    if (!channel->closed()) {
        try {
            auto sending = channel->send(ShareRequest::encode(ShareRequestType::bye, _nextId++));
            co_await sending;
            QTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &QTimer::timeout, this, [channel] { channel->close(); });
            limit.start(kByeFlushMs);
            auto flushing = channel->flush();
            co_await flushing;
        } catch (...) {
            logSwallowed(lcShare, "goodbye to the phone not delivered");
        }
    }
    channel->close();
}

} // namespace ombrel
