#pragma once

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

// The part of systemd-logind that the session lock reads, served by the test.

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
};
