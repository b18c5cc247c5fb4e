// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// systemd-logind as far as the program reads it (the session's lock, the sleep and its
// inhibitors), served by the test on a message bus of its own, so that the program reads
// it over real D-Bus.

#include "Await.h"
#include "TryWait.h"
#include "core/platform/SessionLock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <vector>

// logind's (session id, object path) pair, as a User's Display property holds it.
struct SessionRef {
    QString id;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(SessionRef)

inline QDBusArgument& operator<<(QDBusArgument& arg, const SessionRef& ref) {
    arg.beginStructure();
    arg << ref.id << ref.path;
    arg.endStructure();
    return arg;
}
inline const QDBusArgument& operator>>(const QDBusArgument& arg, SessionRef& ref) {
    arg.beginStructure();
    arg >> ref.id >> ref.path;
    arg.endStructure();
    return arg;
}

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool locked = false;
    bool lockedHint() const { return locked; }
};

class FakeUser : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.User")
    Q_PROPERTY(SessionRef Display READ display)
public:
    SessionRef displaySession{"", QDBusObjectPath("/")};
    SessionRef display() const { return displaySession; }
};

class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QString sessionPath; // empty: the process belongs to no session
    QString userPath;    // empty: no such user
    int calls = 0;
    uint lastPid = 0;

    // An inhibitor as logind keeps it: what it holds up, how, and the end of a pipe whose
    // other end the taker got; it is held while any copy of that end is open.
    struct Inhibitor {
        QString what, mode;
        int watchedEnd;
        bool held() const {
            pollfd p{watchedEnd, POLLIN, 0};
            return ::poll(&p, 1, 0) == 0; // the taker's end closed: hung up
        }
    };
    std::vector<Inhibitor> inhibitors;

    ~FakeManager() override {
        for (const Inhibitor& i : inhibitors) ::close(i.watchedEnd);
    }
    int heldInhibitors(const QString& what, const QString& mode) const {
        int held = 0;
        for (const Inhibitor& i : inhibitors) held += i.what == what && i.mode == mode && i.held();
        return held;
    }

signals:
    void PrepareForSleep(bool start);

public slots:
    QDBusObjectPath GetSessionByPID(uint pid) {
        ++calls;
        lastPid = pid;
        if (sessionPath.isEmpty()) {
            sendErrorReply("org.freedesktop.login1.NoSessionForPID",
                           "PID does not belong to any known session");
            return {};
        }
        return QDBusObjectPath(sessionPath);
    }
    QDBusObjectPath GetUserByPID(uint pid) {
        lastPid = pid;
        if (userPath.isEmpty()) {
            sendErrorReply("org.freedesktop.login1.NoUserForPID",
                           "PID does not belong to any known user");
            return {};
        }
        return QDBusObjectPath(userPath);
    }
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString& mode) {
        int ends[2];
        if (::pipe(ends) != 0) qFatal("no pipe for an inhibitor");
        inhibitors.push_back({what, mode, ends[0]});
        // The reply carries its own copy of the taker's end.
        QDBusUnixFileDescriptor taken(ends[1]);
        ::close(ends[1]);
        return taken;
    }
};

// A message bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        const QString config = _dir.filePath("bus.conf");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the bus config");
        f.write(
            QStringLiteral(
                R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(_dir.path())
                .toUtf8());
        f.close();
        _daemon.start("dbus-daemon", {"--config-file=" + config, "--print-address=1", "--nofork"});
        if (!_daemon.waitForStarted(ombrel::test::kHangGuardMs)) qFatal("dbus-daemon does not start");
        while (!_daemon.canReadLine())
            if (!_daemon.waitForReadyRead(ombrel::test::kHangGuardMs)) qFatal("dbus-daemon tells no address");
        address = QString::fromUtf8(_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        _daemon.kill();
        _daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name) const {
        QDBusConnection c = QDBusConnection::connectToBus(address, name);
        if (!c.isConnected()) qFatal("cannot connect to the private bus");
        return c;
    }

    QString address;

private:
    QTemporaryDir _dir;
    QProcess _daemon;
};

// logind on the private bus: a manager, two sessions (this process's and another), a
// user. `client` is the program's side of the bus.
struct FakeLogind {
    PrivateBus bus;
    QDBusConnection service = bus.connect("fake-logind");
    QDBusConnection client = bus.connect("lock-reader");
    FakeManager manager;
    FakeSession mine, other;
    FakeUser user;

    FakeLogind() {
        qDBusRegisterMetaType<SessionRef>();
        const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                         QDBusConnection::ExportAllSignals;
        service.registerObject("/org/freedesktop/login1", &manager, all);
        service.registerObject("/org/freedesktop/login1/session/_31", &mine, all);
        service.registerObject("/org/freedesktop/login1/session/_32", &other, all);
        service.registerObject("/org/freedesktop/login1/user/_1000", &user, all);
        if (!service.registerService("org.freedesktop.login1")) qFatal("cannot own the logind name");
        manager.sessionPath = "/org/freedesktop/login1/session/_31";
        manager.userPath = "/org/freedesktop/login1/user/_1000";
    }
    ~FakeLogind() {
        QDBusConnection::disconnectFromBus("fake-logind");
        QDBusConnection::disconnectFromBus("lock-reader");
    }
    bool locked() { return ombrel::test::await(ombrel::isSessionLockedOn(client)); }
};
