// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace ombrel {

// The quick-return key, Shift+Esc: a key a person finds without looking, that no screen
// uses and that no desktop or input method takes for itself (Ctrl+Space switches the
// input method of many Chinese desktops; a double Esc would first do what Esc does on
// the screen shown). It is caught before any widget sees it, as it reaches the window,
// so it works over menus, modal dialogs and the video page alike.
class QuickReturnKey : public QObject {
    Q_OBJECT
public:
    // onPressed says whether it acted on the key; a key it acted on goes no further.
    explicit QuickReturnKey(std::function<bool()> onPressed, QObject* parent = nullptr);

    static bool matches(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> _onPressed;
};

} // namespace ombrel
