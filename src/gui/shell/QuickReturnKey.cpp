// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/QuickReturnKey.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace ombrel {

QuickReturnKey::QuickReturnKey(std::function<bool()> onPressed, QObject* parent)
    : QObject(parent), _onPressed(std::move(onPressed)) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool QuickReturnKey::matches(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape && event.modifiers() == Qt::ShiftModifier && !event.isAutoRepeat();
}

bool QuickReturnKey::eventFilter(QObject* watched, QEvent* event) {
    // A key reaches its window once and is then passed on from widget to widget: the
    // window is where it is seen exactly once, whichever widget would get it.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    return matches(*static_cast<QKeyEvent*>(event)) && _onPressed();
}

} // namespace ombrel
