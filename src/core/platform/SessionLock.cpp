// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/SessionLock.h"

#include "core/app/LogCategories.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace ombrel {

namespace {

// Asks systemd-logind over D-Bus whether the session is locked, and can keep asking until it is.
// Queries go through `call`, which turns an error or silence into an empty list; the later steps
// turn that into an empty path or an invalid value, and the last into unlocked. isSessionLockedOn
// first finds a session path, by process id or else through the user's display session, then reads
// its hint. The watch runs `check` from a timer, with a busy flag shared between ticks.
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// A logind that does not answer within this holds no tick up for longer.
constexpr int kCallTimeoutMs = 2000;
constexpr int kWatchIntervalMs = 1000;

// The reply's arguments; empty for an error or no reply.
QCoro::Task<QList<QVariant>> call(QDBusConnection bus, QDBusMessage message) {
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, kCallTimeoutMs));
    if (!watcher.isFinished()) {
        auto finished = qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        co_await finished;
    }
    const QDBusMessage reply = watcher.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) co_return {};
    co_return reply.arguments();
}

QCoro::Task<QVariant> property(QDBusConnection bus, QString path, QString interface, QString name) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    get << interface << name;
    auto asking = call(bus, get);
    const QList<QVariant> args = co_await asking;
    if (args.size() != 1) co_return QVariant();
    // Get wraps the value in a variant of its own; a reply of another type unwraps to an invalid
    // QVariant.
    co_return qvariant_cast<QDBusVariant>(args[0]).variant();
}

QCoro::Task<QString> pathByPid(QDBusConnection bus, QString method) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
    // The methods take a D-Bus `u`; the qint64 that applicationPid returns would go out as `x` and
    // not match.
    m << quint32(QCoreApplication::applicationPid());
    auto asking = call(bus, m);
    const QList<QVariant> args = co_await asking;
    if (args.size() != 1 || !args[0].canConvert<QDBusObjectPath>()) co_return QString();
    co_return qvariant_cast<QDBusObjectPath>(args[0]).path();
}

// The object path of the user's display session: the second member of the User
// object's Display property, a (session id, object path) pair.
QCoro::Task<QString> displaySession(QDBusConnection bus) {
    auto finding = pathByPid(bus, QStringLiteral("GetUserByPID"));
    const QString user = co_await finding;
    if (user.isEmpty()) co_return QString();
    auto asking = property(bus, user, QStringLiteral("org.freedesktop.login1.User"),
                           QStringLiteral("Display"));
    const QVariant display = co_await asking;
    if (!display.canConvert<QDBusArgument>()) co_return QString();
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(display);
    // A struct arrives undecoded, so its signature is checked before the two members are read in
    // order.
    if (arg.currentSignature() != QLatin1String("(so)")) co_return QString();
    QString id;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> id >> path;
    arg.endStructure();
    co_return path.path();
}

// One tick's question. It goes on after the tick's handler has returned, so it holds its own
// copies: `busy` can still be written, and `timer` reads null, when the timer was deleted
// meanwhile.
QCoro::Task<void> check(QPointer<QTimer> timer, std::shared_ptr<bool> busy, LockQuery isLocked,
                        std::function<void()> onLocked) {
    // A query that throws counts as unlocked, and the flag is still cleared, so the next tick asks
    // again.
    bool locked = false;
    try {
        auto asking = isLocked();
        locked = co_await asking;
    } catch (...) {
        logSwallowed(lcApp, "session lock state not read");
    }
    *busy = false;
    if (!timer || !timer->isActive() || !locked) co_return;
    // Stopped before the callback, which may delete the timer or run an event loop in which it
    // would tick again.
    timer->stop();
    onLocked();
}

} // namespace

QCoro::Task<bool> isSessionLockedOn(QDBusConnection bus) {
    if (!bus.isConnected()) co_return false;
    auto finding = pathByPid(bus, QStringLiteral("GetSessionByPID"));
    QString session = co_await finding;
    if (session.isEmpty()) {
        auto display = displaySession(bus);
        session = co_await display;
    }
    // "/" stands for no session.
    if (session.isEmpty() || session == u"/") co_return false;
    auto asking = property(bus, session, QStringLiteral("org.freedesktop.login1.Session"),
                           QStringLiteral("LockedHint"));
    const QVariant hint = co_await asking;
    // The type is checked because toBool would also make true of a string such as "yes".
    co_return hint.typeId() == QMetaType::Bool&& hint.toBool();
}

QCoro::Task<bool> isWindowsSessionLocked() {
    auto asking = isSessionLockedOn(QDBusConnection::systemBus());
    co_return co_await asking;
}

QTimer* watchWindowsLock(std::function<void()> onLocked, LockQuery isLocked, QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setInterval(kWatchIntervalMs);
    auto busy = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, busy, isLocked, onLocked] {
        // With an answer that takes 1.5 s, the tick 1 s after the question is dropped and the one
        // at 2 s asks anew.
        if (*busy) return;
        *busy = true;
        auto checking = check(QPointer<QTimer>(timer), busy, isLocked, onLocked);
    });
    timer->start();
    return timer;
}

} // namespace ombrel
