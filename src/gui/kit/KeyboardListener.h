// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

class QKeyEvent;

namespace ombrel {

// Shows its child unchanged, takes the keyboard focus whenever it is shown or rebuilt,
// and hands every key event it receives to onKey before letting it go on to the
// other handlers (the event is left unhandled).
class KeyboardListener : public QWidget {
    Q_OBJECT
public:
    KeyboardListener(QWidget* child, std::function<void(QKeyEvent*)> onKey, QWidget* parent = nullptr);

    // Asks for the focus again, as after a rebuild of the screen.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    std::function<void(QKeyEvent*)> _onKey;
};

} // namespace ombrel
