// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/DisplayAwake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace ombrel {

namespace {

// Asks the session bus's screen saver service not to blank the display, and withdraws the request
// on destruction. The constructor keeps the cookie that Inhibit returns and the destructor hands
// it to UnInhibit.
QDBusInterface screenSaver() {
    return QDBusInterface(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                          QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
}

} // namespace

DisplayAwake::DisplayAwake(const QString& reason) {
    if (!QDBusConnection::sessionBus().isConnected()) return;
    QDBusInterface saver = screenSaver();
    if (!saver.isValid()) return;
    const QDBusReply<unsigned> reply = saver.call(QStringLiteral("Inhibit"), QCoreApplication::applicationName(), reason);
    // A failed call leaves the cookie at 0, so held() is false and the destructor sends nothing.
    if (reply.isValid()) _cookie = reply.value();
}

DisplayAwake::~DisplayAwake() {
    if (!_cookie) return;
    QDBusInterface saver = screenSaver();
    // NoBlock sends the message without waiting for the service's answer.
    if (saver.isValid()) saver.call(QDBus::NoBlock, QStringLiteral("UnInhibit"), _cookie);
}

} // namespace ombrel
