// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;
class QTimer;

namespace ombrel {

// Whether the desktop session of this program is locked: the LockedHint that
// systemd-logind keeps for the session this process belongs to or, for a program
// started outside any session (a desktop that runs its applications as user
// services), for the user's display session; read over `bus`. No bus, no logind,
// no session or a failed query: unlocked.
QCoro::Task<bool> isSessionLockedOn(QDBusConnection bus);
// isSessionLockedOn the system bus.
QCoro::Task<bool> isWindowsSessionLocked();

using LockQuery = std::function<QCoro::Task<bool>()>;

// Asks `isLocked` every second (never twice at once); at the first locked answer the
// timer stops and `onLocked` runs, once. Deleting the timer cancels the watch. The
// timer is a child of `parent`.
QTimer* watchWindowsLock(std::function<void()> onLocked, LockQuery isLocked, QObject* parent);

} // namespace ombrel
