// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

class Navigator;

inline constexpr QSize kCalcWindowSize{440, 780};
inline constexpr QSize kCalcMinimumSize{380, 640};
inline constexpr QSize kVaultWindowSize{1180, 820};
inline constexpr QSize kVaultMinimumSize{520, 600};

// Whether a viewer has put the window into full screen; listeners hear every set,
// also one that does not change the value.
class FullScreenState : public QObject {
    Q_OBJECT
public:
    bool value() const { return _value; }
    void set(bool on) {
        _value = on;
        emit changed(on);
    }
signals:
    void changed(bool on);

private:
    bool _value = false;
};

FullScreenState& fullScreenState();

// The program's one window: frameless (every screen carries its own window bar), with
// the root navigator as its content. A close request can be turned into an event.
class OmbrelWindow : public QWidget {
    Q_OBJECT
public:
    explicit OmbrelWindow(QWidget* parent = nullptr);
    ~OmbrelWindow() override;

    // The window the window operations act on: the last one made that still exists.
    static OmbrelWindow* current();

    Navigator* navigator() const { return _navigator; }

    // While set, closing the window calls onCloseRequest instead of closing it.
    void preventClose(std::function<void()> onCloseRequest);

    // The window's size when a vault was last left while not maximised.
    std::optional<QSize> rememberedVaultSize;
    // Where the window was before a viewer put it into full screen; none outside.
    std::optional<QRect> geometryBeforeFullScreen;

signals:
    void maximizedChanged(bool maximized);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Navigator* _navigator;
    std::function<void()> _onCloseRequest;
    bool _wasMaximized = false;
};

// Window operations; each acts on OmbrelWindow::current() and does nothing without one.
void initDesktopWindow();
void useCalcWindow();
void useVaultWindow(const QString& title);

namespace detail {

void resizeKeepingCenter(QSize size);

} // namespace detail

void setViewerFullScreen(bool on);

} // namespace ombrel
