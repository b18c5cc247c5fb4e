// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/share/Completion.h"
#include "core/share/ShareEntry.h"
#include "core/share/ShareProtocol.h"
#include "core/share/ShareRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ombrel {

class ShareChannel;

// How long the phone may go without progress on a request before the request fails
// with TimeoutError "the phone did not answer in time". Progress is a piece of the
// request's answer, or of the answer to a request sent before it that is still
// waiting (a phone may answer in order), or a frame still arriving when the time is up.
struct ShareDeadlines {
    // `open`, `list`, `read`.
    std::chrono::milliseconds answer = share::kAnswerDeadline;
    // `getDb`: the phone may read its whole database before the first piece.
    std::chrono::milliseconds database = share::kDatabaseDeadline;
};

// Called as the pieces of a database copy arrive: the bytes so far, and the whole
// size, -1 while it is not known (the protocol does not announce it).
using ShareProgress = std::function<void(qint64 received, qint64 total)>;

// The PC's side of a share once the phone is paired: requests go out over the
// channel, the phone's responses are matched to them by id, in whatever order and
// interleaving they come. Lives from pairing until the share ends (the goodbye, the
// phone's `stopped` or `refused`, the connection's loss, a bad message, a phone that
// said nothing at all while a request's time ran out); after the end every request
// fails at once with ShareRefused "the session has ended".
//
// Held in a shared pointer: each request holds the client while it waits.
class VaultShareClient : public QObject, public std::enable_shared_from_this<VaultShareClient> {
    Q_OBJECT
public:
    // Starts reading the phone's messages at once.
    explicit VaultShareClient(std::shared_ptr<ShareChannel> channel);
    // Closes the channel: the share ends with the client.
    ~VaultShareClient() override;

    const std::shared_ptr<ShareChannel>& channel() const { return _channel; }
    bool isEnded() const { return _ended.isComplete(); }
    // The shared vault's salt, from an `allowed` response of exactly 16 bytes.
    const std::optional<QByteArray>& vaultSalt() const { return _vaultSalt; }
    // For the requests made afterwards; set before them.
    void setDeadlines(ShareDeadlines deadlines) { _deadlines = deadlines; }

    // Completes at the phone's first `allowed`; fails with ShareRefused when the share
    // ends before.
    QCoro::Task<void> allowed();
    // Completes with the reason when the share ends.
    QCoro::Task<QString> ended();

    // Whether `name` (a vault folder name) is the shared vault.
    QCoro::Task<bool> open(QString name);
    // A folder's entries; `path` is relative to the vault's folder ("" for itself).
    QCoro::Task<QList<ShareEntry>> list(QString path);
    // `length` bytes of a file from `offset`; fewer at its end. They are appended to
    // `into`, so that the pieces of a whole file land in one buffer.
    QCoro::Task<QByteArray> read(QString path, std::uint64_t offset, std::uint32_t length,
                                 QByteArray into = {});
    // The vault's whole database file; `progress` is told of every piece.
    QCoro::Task<QByteArray> getDb(ShareProgress progress = {});
    // Says goodbye and closes the channel; raises nothing. A phone that takes no
    // bytes holds the goodbye up for at most a second.
    QCoro::Task<void> bye();

    // What a request's responses add up to: the JSON of an `info`, or the bytes of
    // the `data` pieces.
    struct Result {
        nlohmann::json json;
        QByteArray bytes;
    };
    QCoro::Task<Result> _request(ShareRequestType type, QString path = {}, std::uint64_t offset = 0,
                                 std::uint32_t length = 0, QByteArray into = {},
                                 ShareProgress progress = {});
    // How long a waiting request has left before its time is up; none when no request
    // with that id waits.
    std::optional<std::chrono::milliseconds> _timeLeft(std::uint32_t id) const;

    // One message from the phone: decodes it and settles what it answers. False when
    // it ends the share (the reason is then set); throws what the read loop ends on
    // (a message that cannot be decoded, an `info` that is not JSON). The read loop's
    // body, open so that messages can be fed to it directly.
    bool _onMessage(const QByteArray& message);
    // Closes the channel and fails or completes everything still waiting with the
    // reason. Once only.
    void _end();

signals:
    // Once, when the share ends.
    void shareEnded(const QString& reason);

private:
    struct Pending {
        explicit Pending(QObject* context) : result(context) {}
        Completion<Result> result;
        QByteArray buffer;
        qint64 received = 0;
        // Bytes the request asked for at most (a `read`'s length); none for `getDb`.
        std::optional<qint64> limit;
        // Answered with `data` pieces (`read`, `getDb`), not with an `info`.
        bool wantsData = false;
        ShareProgress progress;
        std::chrono::milliseconds patience{};
        // Fires at the latest when the time is up; progress moves the time, not the
        // timer, which looks again when it fires.
        QTimer deadline;
        std::chrono::steady_clock::time_point lastProgress;
        // The channel's bytes received at the last progress.
        qint64 heardAt = 0;
    };

    static QCoro::Task<void> _readLoop(QPointer<VaultShareClient> self,
                                       std::shared_ptr<ShareChannel> channel);
    // Progress on the request: its time starts again.
    void _progress(Pending& pending);
    void _onTimeUp(std::uint32_t id);

    std::shared_ptr<ShareChannel> _channel;
    std::map<std::uint32_t, std::shared_ptr<Pending>> _pending;
    std::uint32_t _nextId = 1;
    Completion<bool> _allowed{this};
    Completion<QString> _ended{this};
    std::optional<QByteArray> _vaultSalt;
    ShareDeadlines _deadlines;
    QString _reason = QStringLiteral("the connection ended");
};

} // namespace ombrel
