// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/KeyboardListener.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace ombrel {

// Wraps a child widget and reports key presses and releases to a callback. Showing the widget runs
// rebuild(), which takes the focus that key events need.
KeyboardListener::KeyboardListener(QWidget* child, std::function<void(QKeyEvent*)> onKey, QWidget* parent)
    : QWidget(parent), _onKey(std::move(onKey)) {
    setObjectName(QStringLiteral("keyboardListener"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void KeyboardListener::rebuild() { setFocus(Qt::OtherFocusReason); }

void KeyboardListener::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuild();
}

void KeyboardListener::keyPressEvent(QKeyEvent* event) {
    if (_onKey) _onKey(event);
    // Ignoring the event passes it to the parent widget, even when onKey has acted on it.
    event->ignore();
}

void KeyboardListener::keyReleaseEvent(QKeyEvent* event) {
    if (_onKey) _onKey(event);
    event->ignore();
}

} // namespace ombrel
