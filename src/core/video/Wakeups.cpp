// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/Wakeups.h"

#include <QCoreApplication>

namespace ombrel {

void PostedResume::await_suspend(std::coroutine_handle<> handle) const {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void Wakeups::wakeAll() {
    std::vector<std::coroutine_handle<>> waiting;
    waiting.swap(_waiting);
    for (std::coroutine_handle<> handle : waiting)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace ombrel
