// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace ombrel {

// The program's own line icons, drawn from small SVG outlines in any colour.
enum class IconKind {
    menu,
    back,
    forward,
    folder,
    folderOff,
    newFolder,
    wifi,
    phone,
    key,
    checkCircle,
    close,
    checkBoxOn,
    checkBoxOff,
    clear,
    minimize,
    maximize,
    restore,
    exitFullScreen,
    home,
    photo,
    playCircle,
    videocam,
    circle,
    arrowBack,
    document,
};

QPixmap iconPixmap(IconKind kind, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(IconKind kind, const QColor& color, int size = 24);

// The program's own picture: a calculator on a round teal badge.
QPixmap calculatorIcon(int diameter, qreal devicePixelRatio = 1.0);

} // namespace ombrel
