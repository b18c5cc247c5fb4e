// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>

// Lets events run until `done`, sleeping while there are none. processEvents with
// a time limit never sleeps: it would keep one of the machine's cores busy polling
// while the workers being measured want it. A timer wakes the loop to look at
// conditions that no event announces (a background write's end).
template <class Done> void waitUntil(Done done) {
    QTimer tick;
    tick.start(2);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs `action` from the event loop and lets events run until `done`.
template <class Done> void runUntil(std::function<void()> action, Done done) {
    QTimer::singleShot(0, qApp, std::move(action));
    QCoreApplication::processEvents();
    waitUntil(done);
}
