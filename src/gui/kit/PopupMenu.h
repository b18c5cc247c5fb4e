// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace ombrel {

// One entry of a pop-up menu; an empty key makes a divider. Line breaks in the
// text are shown as spaces.
struct MenuEntry {
    QString key;
    QString text;
};

// Shows a pop-up menu at a global position without blocking and resumes with the
// key of the chosen entry, or an empty key when the menu was dismissed (or went
// with its context). The menu's objectName is "popupMenu" and every action's
// objectName is its key, so tests can answer it.
QCoro::Task<QString> showPopupMenu(QWidget* context, QList<MenuEntry> entries, QPoint globalPos);

} // namespace ombrel
