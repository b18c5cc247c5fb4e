// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/MenuEntry.h"

#include <QPushButton>

#include <algorithm>

namespace ombrel {

namespace {

// Builds a list entry as a flat push button and computes the width left for its text, both from
// the same padding, icon size and indent, so those constants must keep matching the drawn button.
constexpr int kPadding = 20;
constexpr int kIconSize = 24;
// Between a push button's icon and its text.
constexpr int kIconSpacing = 4;
const QString kIndent = QStringLiteral("   ");

} // namespace

QPushButton* menuEntry(IconKind kind, const QColor& iconColor, const QString& text,
                       const QString& objectName) {
    // The button has no parent yet: the caller must give it one, for instance through a layout.
    auto* button = new QPushButton(icon(kind, iconColor), kIndent + text);
    button->setObjectName(objectName);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; text-align: left; padding: 14px %1px;"
        " font-size: 16px; color: #E6EDF3; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 14); }").arg(kPadding));
    return button;
}

void setMenuEntryText(QPushButton& entry, const QString& text) {
    entry.setText(kIndent + text);
}

int menuEntryTextRoom(const QPushButton& entry, int right) {
    const int start =
        kPadding + kIconSize + kIconSpacing + entry.fontMetrics().horizontalAdvance(kIndent);
    // With an indent 12 px wide the text starts at 60, so `right` = 300 leaves 240 and `right` =
    // 50 leaves 0, not -10.
    return std::max(0, right - start);
}

} // namespace ombrel
