// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/kit/Icons.h"

#include <QColor>
#include <QString>

class QPushButton;

namespace ombrel {

// One entry of the About Calculator page's list: an icon and a 16 px text; the whole
// row is the button. Entries with a trailing control lay it out inside the button.
QPushButton* menuEntry(IconKind kind, const QColor& iconColor, const QString& text,
                       const QString& objectName);

// Replaces an entry's text.
void setMenuEntryText(QPushButton& entry, const QString& text);
// The width the entry's text may take when it must end before x = `right`.
int menuEntryTextRoom(const QPushButton& entry, int right);

} // namespace ombrel
