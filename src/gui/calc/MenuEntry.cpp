#include "calc/MenuEntry.h"

#include <QPushButton>

namespace ombrel {

QPushButton* menuEntry(IconKind kind, const QColor& iconColor, const QString& text,
                       const QString& objectName) {
    auto* button = new QPushButton(icon(kind, iconColor), QStringLiteral("   ") + text);
    button->setObjectName(objectName);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; text-align: left; padding: 14px 20px;"
        " font-size: 16px; color: #E6EDF3; }"
        "QPushButton:hover { background: rgba(255, 255, 255, 14); }"));
    return button;
}

} // namespace ombrel
