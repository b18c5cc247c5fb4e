// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace ombrel {

// While it lives the computer does not fall asleep behind the program's back: it holds a
// "delay" sleep inhibitor of systemd-logind (read over `bus`), so that logind announces
// the sleep (PrepareForSleep(true) on its Manager) and waits. At that announcement
// `onSleep` runs, then the inhibitor is let go and the sleep goes ahead. Deleting the
// watch lets the inhibitor go too. Without a bus or logind it does nothing.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    SleepWatch(QDBusConnection bus, std::function<void()> onSleep, QObject* parent = nullptr);
    ~SleepWatch() override;

    // logind hands the inhibitor over shortly after the watch starts.
    bool holdsInhibitor() const { return _inhibitor.isValid(); }

private slots:
    void _prepareForSleep(bool starting);

private:
    QDBusConnection _bus;
    std::function<void()> _onSleep;
    QDBusUnixFileDescriptor _inhibitor;
    bool _slept = false; // the sleep was announced: no inhibitor is taken any more
};

} // namespace ombrel
