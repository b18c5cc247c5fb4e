#include "Await.h"
#include "FakeLogind.h"
#include "PhoneWire.h"
#include "ShareClientFixture.h"
#include "TryWait.h"
#include "core/platform/SessionLock.h"
#include "core/share/ShareSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kService = "org.freedesktop.login1";

// A message bus of the test's own, so that the lock is read over real D-Bus.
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
        if (!_daemon.waitForStarted(kHangGuardMs)) qFatal("dbus-daemon does not start");
        while (!_daemon.canReadLine())
            if (!_daemon.waitForReadyRead(kHangGuardMs)) qFatal("dbus-daemon tells no address");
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

} // namespace

namespace {

// logind as far as the lock test reads it: a manager, two sessions, a user.
struct FakeLogind {
    PrivateBus bus;
    QDBusConnection service = bus.connect("fake-logind");
    QDBusConnection client = bus.connect("lock-reader");
    FakeManager manager;
    FakeSession mine, other;
    FakeUser user;

    FakeLogind() {
        qDBusRegisterMetaType<SessionRef>();
        const auto all = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
        service.registerObject("/org/freedesktop/login1", &manager, all);
        service.registerObject("/org/freedesktop/login1/session/_31", &mine, all);
        service.registerObject("/org/freedesktop/login1/session/_32", &other, all);
        service.registerObject("/org/freedesktop/login1/user/_1000", &user, all);
        if (!service.registerService(kService)) qFatal("cannot own the logind name");
        manager.sessionPath = "/org/freedesktop/login1/session/_31";
        manager.userPath = "/org/freedesktop/login1/user/_1000";
    }
    ~FakeLogind() {
        QDBusConnection::disconnectFromBus("fake-logind");
        QDBusConnection::disconnectFromBus("lock-reader");
    }
    bool locked() { return await(isSessionLockedOn(client)); }
};

} // namespace

TEST(SessionLock, ReadsTheLockedHintOfThisProcessSession) {
    FakeLogind logind;
    const struct {
        const char* what;
        QString session;
        QString user;
        bool mineLocked, otherLocked;
        SessionRef display;
        bool expected;
    } cases[] = {
        {"own session unlocked", "/org/freedesktop/login1/session/_31", "", false, true, {}, false},
        {"own session locked", "/org/freedesktop/login1/session/_31", "", true, false, {}, true},
        {"no session: the user's display session, locked",
         "",
         "/org/freedesktop/login1/user/_1000",
         false,
         true,
         {"32", QDBusObjectPath("/org/freedesktop/login1/session/_32")},
         true},
        {"no session: the user's display session, unlocked",
         "",
         "/org/freedesktop/login1/user/_1000",
         true,
         false,
         {"32", QDBusObjectPath("/org/freedesktop/login1/session/_32")},
         false},
        {"no session and no display session",
         "",
         "/org/freedesktop/login1/user/_1000",
         true,
         true,
         {"", QDBusObjectPath("/")},
         false},
        {"no session and no user", "", "", true, true, {}, false},
        {"a session object that does not exist",
         "/org/freedesktop/login1/session/_99",
         "",
         true,
         true,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logind.manager.sessionPath = c.session;
        logind.manager.userPath = c.user;
        logind.mine.locked = c.mineLocked;
        logind.other.locked = c.otherLocked;
        logind.user.displaySession = c.display;
        EXPECT_EQ(logind.locked(), c.expected);
        EXPECT_EQ(logind.manager.lastPid, uint(QCoreApplication::applicationPid()));
    }
}

TEST(SessionLock, NoLogindOrNoBusIsUnlocked) {
    FakeLogind logind;
    logind.mine.locked = true;
    ASSERT_TRUE(logind.locked());
    logind.service.unregisterService(kService);
    EXPECT_FALSE(logind.locked());

    const QDBusConnection nowhere =
        QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
    const auto gone = qScopeGuard([] { QDBusConnection::disconnectFromBus("nowhere"); });
    EXPECT_FALSE(nowhere.isConnected());
    EXPECT_FALSE(await(isSessionLockedOn(nowhere)));
}

// A share held by the main frame's share session, watched over the private bus.
struct WatchedShare {
    FakeLogind logind;
    LinkedClient link;
    QStringList endings;
    ShareSession share;

    WatchedShare() {
        const QDBusConnection bus = logind.client;
        share.isSessionLocked = [bus] { return isSessionLockedOn(bus); };
        QObject::connect(&share, &ShareSession::ended, [this](const QString& reason) { endings.append(reason); });
    }
    ~WatchedShare() { share.setClient(nullptr); }
};

TEST(SessionLock, ALockedSessionEndsTheShare) {
    WatchedShare s;
    // No share, no watch: nobody asks.
    EXPECT_FALSE(s.share.lockWatch);
    QTest::qWait(1300);
    EXPECT_EQ(s.logind.manager.calls, 0);

    s.share.setClient(s.link.client);
    ASSERT_TRUE(s.share.lockWatch);
    TRY_VERIFY(s.logind.manager.calls >= 2); // unlocked ticks change nothing
    EXPECT_EQ(s.share.client(), s.link.client);

    s.logind.mine.locked = true;
    TRY_VERIFY(!s.share.client());
    EXPECT_EQ(s.endings, QStringList{"the connection ended"});
    EXPECT_TRUE(s.link.client->isEnded());
    EXPECT_FALSE(s.share.lockWatch);
    const std::optional<PhoneRequest> bye = s.link.nextRequest();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->type, int(ShareRequestType::bye));

    // The watch is gone with the share.
    const int calls = s.logind.manager.calls;
    QTest::qWait(1300);
    EXPECT_EQ(s.logind.manager.calls, calls);
}

TEST(SessionLock, TheShareEndsByItselfOrByEndShare) {
    {
        WatchedShare s;
        s.share.setClient(s.link.client);
        s.link.answer(ShareResponseType::stopped, 0);
        TRY_VERIFY(!s.share.client());
        EXPECT_EQ(s.endings, QStringList{"the phone stopped sharing"});
        EXPECT_FALSE(s.share.lockWatch);
        await(s.share.endShare()); // nothing left to end
    }
    {
        WatchedShare s;
        s.share.setClient(s.link.client);
        await(s.share.endShare());
        EXPECT_FALSE(s.share.lockWatch);
        TRY_VERIFY(!s.share.client());
        EXPECT_EQ(s.endings, QStringList{"the connection ended"});
        const std::optional<PhoneRequest> bye = s.link.nextRequest();
        ASSERT_TRUE(bye);
        EXPECT_EQ(bye->type, int(ShareRequestType::bye));
    }
}
