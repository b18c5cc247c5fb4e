// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/share/QrCodeView.h"

#include <QPainter>

#include <qrcodegen/qrcodegen.hpp>

namespace ombrel {

namespace {

constexpr int kQuietZone = 4;

} // namespace

// Encodes once; painting then reads only the copied modules. A text too long for the largest QR
// code makes qrcodegen throw, so the constructor can throw too.
QrCodeView::QrCodeView(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    const qrcodegen::QrCode code =
        qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    _size = code.getSize();
    _dark.resize(std::size_t(_size) * std::size_t(_size));
    for (int y = 0; y < _size; ++y)
        for (int x = 0; x < _size; ++x)
            _dark[std::size_t(y) * std::size_t(_size) + std::size_t(x)] = code.getModule(x, y);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize QrCodeView::sizeHint() const {
    // Four pixels per module: the smallest code, 21 modules, gives (21 + 8) * 4 = 116 px.
    const int side = (_size + 2 * kQuietZone) * 4;
    return {side, side};
}

QSize QrCodeView::minimumSizeHint() const {
    const int side = (_size + 2 * kQuietZone) * 2;
    return {side, side};
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int total = _size + 2 * kQuietZone;
    // Rounded down to whole pixels, but never below 1: a 130 x 120 widget and 29 modules in total
    // give 120 / 29 = 4, a side of 116 and an origin of (7, 2).
    const int module = std::max(1, std::min(width(), height()) / total);
    const int side = module * total;
    const QPoint origin((width() - side) / 2, (height() - side) / 2);
    p.fillRect(QRect(origin, QSize(side, side)), Qt::white);
    // An outline would make each rectangle larger than its modules.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < _size; ++y) {
        // Runs of dark modules in a row as one rectangle each.
        int x = 0;
        while (x < _size) {
            if (!_dark[std::size_t(y) * std::size_t(_size) + std::size_t(x)]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < _size && _dark[std::size_t(y) * std::size_t(_size) + std::size_t(x)])
                ++x;
            p.drawRect(origin.x() + (kQuietZone + start) * module,
                       origin.y() + (kQuietZone + y) * module, (x - start) * module, module);
        }
    }
}

} // namespace ombrel
