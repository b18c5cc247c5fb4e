// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "FakeLogind.h"
#include "PhoneWire.h"
#include "ShareClientFixture.h"
#include "TryWait.h"
#include "core/platform/SessionLock.h"
#include "core/platform/SleepWatch.h"
#include "core/share/ShareSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace ombrel;
using namespace ombrel::test;

namespace {

const QString kService = "org.freedesktop.login1";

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

TEST(SleepWatch, HoldsADelayInhibitorAndLetsItGoOnceTheSleepIsHandled) {
    FakeLogind logind;
    int handled = 0;
    int heldWhileHandled = -1;
    auto watch = std::make_unique<SleepWatch>(logind.client, [&] {
        ++handled;
        heldWhileHandled = logind.manager.heldInhibitors("sleep", "delay");
    });
    TRY_VERIFY(watch->holdsInhibitor());
    EXPECT_EQ(logind.manager.heldInhibitors("sleep", "delay"), 1);
    ASSERT_EQ(logind.manager.inhibitors.size(), 1u); // nothing else is held up

    // Waking up is nothing to handle.
    emit logind.manager.PrepareForSleep(false);
    emit logind.manager.PrepareForSleep(true);
    TRY_COMPARE(handled, 1);
    // The machine waited for the handling, and sleeps once it is done.
    EXPECT_EQ(heldWhileHandled, 1);
    EXPECT_FALSE(watch->holdsInhibitor());
    TRY_COMPARE(logind.manager.heldInhibitors("sleep", "delay"), 0);

    // One announcement, one handling.
    emit logind.manager.PrepareForSleep(true);
    emit logind.manager.PrepareForSleep(false);
    EXPECT_EQ(handled, 1);
}

TEST(SleepWatch, DeletingTheWatchLetsTheInhibitorGo) {
    FakeLogind logind;
    int handled = 0;
    auto watch = std::make_unique<SleepWatch>(logind.client, [&] { ++handled; });
    TRY_COMPARE(logind.manager.heldInhibitors("sleep", "delay"), 1);
    watch.reset();
    TRY_COMPARE(logind.manager.heldInhibitors("sleep", "delay"), 0);
    emit logind.manager.PrepareForSleep(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(SleepWatch, NoBusOrNoLogindIsNoInhibitor) {
    const QDBusConnection nowhere = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "nowhere");
    const auto gone = qScopeGuard([] { QDBusConnection::disconnectFromBus("nowhere"); });
    SleepWatch offBus(nowhere, [] {});
    EXPECT_FALSE(offBus.holdsInhibitor());

    FakeLogind logind;
    logind.service.unregisterService(kService);
    bool answered = false;
    // The watch asks once; an answer to a later call to the same bus comes after it.
    SleepWatch withoutLogind(logind.client, [] {});
    QDBusPendingCallWatcher probe(logind.client.asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId")));
    QObject::connect(&probe, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    TRY_VERIFY(answered);
    QCoreApplication::processEvents();
    EXPECT_FALSE(withoutLogind.holdsInhibitor());
}
