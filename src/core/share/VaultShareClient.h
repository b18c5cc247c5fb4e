#pragma once

#include "share/Completion.h"
#include "share/ShareEntry.h"
#include "share/ShareRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace ombrel {

class ShareChannel;

// The PC's side of a share once the phone is paired: requests go out over the
// channel, the phone's responses are matched to them by id, in whatever order and
// interleaving they come. Lives from pairing until the share ends (the goodbye, the
// phone's `stopped` or `refused`, the connection's loss, a bad message); after the
// end every request fails at once with ShareRefused "the session has ended".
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
    // The vault's whole database file.
    QCoro::Task<QByteArray> getDb();
    // Says goodbye and closes the channel; raises nothing. A phone that takes no
    // bytes holds the goodbye up for at most a second.
    QCoro::Task<void> bye();

    // What a request's responses add up to: the JSON of an `info`, or the bytes of
    // the `data` pieces.
    struct _Result {
        nlohmann::json json;
        QByteArray bytes;
    };
    QCoro::Task<_Result> _request(ShareRequestType type, QString path = {},
                                  std::uint64_t offset = 0, std::uint32_t length = 0,
                                  QByteArray into = {});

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
    struct _Pending {
        explicit _Pending(QObject* context) : result(context) {}
        Completion<_Result> result;
        QByteArray buffer;
        qint64 received = 0;
        // Bytes the request asked for at most (a `read`'s length); none for `getDb`.
        std::optional<qint64> limit;
        // Answered with `data` pieces (`read`, `getDb`), not with an `info`.
        bool wantsData = false;
    };

    static QCoro::Task<void> _readLoop(QPointer<VaultShareClient> self,
                                       std::shared_ptr<ShareChannel> channel);

    std::shared_ptr<ShareChannel> _channel;
    std::map<std::uint32_t, std::shared_ptr<_Pending>> _pending;
    std::uint32_t _nextId = 1;
    Completion<bool> _allowed{this};
    Completion<QString> _ended{this};
    std::optional<QByteArray> _vaultSalt;
    QString _reason = QStringLiteral("the connection ended");
};

} // namespace ombrel
