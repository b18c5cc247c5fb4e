// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace ombrel {

// Takes a widget off the screen for good. It is deleted once control is back in the
// event loop (it may be the sender of the signal being handled); until then it and its
// children no longer answer to their objectNames.
inline void discardWidget(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setObjectName(QString());
    for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
    widget->deleteLater();
}

} // namespace ombrel
