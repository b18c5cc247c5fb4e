// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/SleepWatch.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace ombrel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
// logind answers at once; one that does not is not waited for.
constexpr int kCallTimeoutMs = 2000;

} // namespace

SleepWatch::SleepWatch(QDBusConnection bus, std::function<void()> onSleep, QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _onSleep(std::move(onSleep)) {
    if (!_bus.isConnected()) return;
    _bus.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
                 SLOT(_prepareForSleep(bool)));
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << QCoreApplication::applicationName()
            << QStringLiteral("Closes what is open before the computer sleeps") << QStringLiteral("delay");
    auto* call = new QDBusPendingCallWatcher(_bus.asyncCall(inhibit, kCallTimeoutMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
        // An inhibitor that arrives after the sleep was announced is let go with the reply.
        if (reply.isValid() && !_slept) _inhibitor = reply.value();
    });
}

SleepWatch::~SleepWatch() = default;

void SleepWatch::_prepareForSleep(bool starting) {
    // The end of a sleep (false) needs nothing: whatever was open was closed before it.
    if (!starting || _slept) return;
    _slept = true;
    QPointer<SleepWatch> self(this);
    const std::function<void()> onSleep = _onSleep;
    onSleep();
    // logind counts the inhibitor as held while any copy of its descriptor is open; this
    // is the program's only one.
    if (self) self->_inhibitor = QDBusUnixFileDescriptor();
}

} // namespace ombrel
