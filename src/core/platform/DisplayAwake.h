// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// Keeps the display from blanking while it lives (long jobs, the picture viewer):
// org.freedesktop.ScreenSaver's Inhibit on the session bus, given up when the token
// goes. Without a session bus or screen saver service it does nothing.
class DisplayAwake {
public:
    explicit DisplayAwake(const QString& reason);
    ~DisplayAwake();
    DisplayAwake(const DisplayAwake&) = delete;
    DisplayAwake& operator=(const DisplayAwake&) = delete;

    bool held() const { return _cookie != 0; }

private:
    unsigned _cookie = 0;
};

} // namespace ombrel
