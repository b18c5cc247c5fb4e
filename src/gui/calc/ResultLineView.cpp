// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/ResultLineView.h"

#include "gui/kit/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace ombrel {

namespace {

// Paints a right-aligned text, searching at each repaint for the font size that suits the current
// width, so a resize needs no stored layout. Setting a new text stores it and asks for a repaint;
// the paint step then wraps it at one size after another. The height is fixed for two lines at the
// largest size, so shrinking the text never moves the widgets around it.
constexpr int kMaxLines = 2;
constexpr int kMinFontSize = 14;
constexpr int kOneLineMinFontSize = 28;
constexpr qreal kPadding = 12;

QFont resultFont(int size) {
    QFont font;
    font.setPixelSize(size);
    font.setWeight(QFont::Light);
    return font;
}

// Lays the text out in lines of at most `width`, breaking anywhere.
std::vector<QString> wrap(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, since it decides where this line
        // breaks and where the next one starts.
        line.setLineWidth(width);
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

} // namespace

ResultLineView::ResultLineView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resultLine"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize ResultLineView::sizeHint() const {
    return QSize(200, qCeil(QFontMetricsF(resultFont(kFontSize)).lineSpacing() * kMaxLines + kPadding));
}

void ResultLineView::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    update();
}

void ResultLineView::paintEvent(QPaintEvent*) {
    if (_text.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(Palette::muted));
    const qreal width = this->width() - 2 * kPadding;
    // A number reads best on one line: shrink a little before breaking it, and break it
    // before shrinking further.
    int size = kFontSize;
    std::vector<QString> lines = wrap(_text, resultFont(size), width);
    while (lines.size() > 1 && size > kOneLineMinFontSize) lines = wrap(_text, resultFont(--size), width);
    // Still broken at 28 px, so shrinking gained nothing: start again from 40 px and accept two
    // lines.
    if (lines.size() > 1) {
        size = kFontSize;
        lines = wrap(_text, resultFont(size), width);
    }
    while (lines.size() > std::size_t(kMaxLines) && size > kMinFontSize)
        lines = wrap(_text, resultFont(--size), width);
    // Even at 14 px a very long text may need more than two lines; the rest is not drawn.
    lines.resize(std::min(lines.size(), std::size_t(kMaxLines)));
    const QFont font = resultFont(size);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal y = kPadding / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(kPadding, y, width, metrics.lineSpacing()), Qt::AlignRight | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ResultLineView::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the widget is no click, so a press can be cancelled by dragging off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

} // namespace ombrel
