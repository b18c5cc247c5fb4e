// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/AppBarTitle.h"

#include <QPainter>

namespace ombrel {

// Draws a plain title itself, working out the font size and area anew at each paint, and leaves
// rich text to QLabel.
AppBarTitle::AppBarTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {}

QFont AppBarTitle::_fontOf(int pixelSize) const {
    QFont f = font();
    f.setPixelSize(pixelSize);
    return f;
}

AppBarTitle::Fit AppBarTitle::fit() const {
    // Area is the outer loop, so 14 px within the contents wins over 20 px across the whole
    // widget.
    for (const QRect& area : {contentsRect(), rect()}) {
        for (int size = kLargest; size >= kSmallest; --size) {
            if (QFontMetrics(_fontOf(size)).horizontalAdvance(text()) <= area.width()) return {size, area, text()};
        }
    }
    // Reached only when the text is too wide at 14 px even for the whole widget.
    return {kSmallest, rect(), QFontMetrics(_fontOf(kSmallest)).elidedText(text(), Qt::ElideRight, width())};
}

void AppBarTitle::paintEvent(QPaintEvent* event) {
    if (textFormat() == Qt::RichText) {
        QLabel::paintEvent(event);
        return;
    }
    const Fit shown = fit();
    QPainter painter(this);
    painter.setFont(_fontOf(shown.pixelSize));
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(shown.area, int(alignment()), shown.text);
}

} // namespace ombrel
