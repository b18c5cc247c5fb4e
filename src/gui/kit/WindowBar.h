// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/kit/Icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace ombrel {

// A screen's app bar: an optional leading button, a centred title in 20 px semi-bold
// and optional trailing widgets, on a background colour.
class AppBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    AppBar(const QString& title, QWidget* leading, const QColor& background, QWidget* parent = nullptr);

    QColor background() const { return _background; }
    QLabel* titleLabel() const { return _title; }
    void addTrailing(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _balance();

    QColor _background;
    QLabel* _title;
    QHBoxLayout* _leading;
    QHBoxLayout* _trailing;
    QWidget* _leadingBox;
    QWidget* _trailingBox;
};

// A round icon button for app bars and lists.
QAbstractButton* iconButton(IconKind kind, const QString& objectName, const QColor& color, int iconSize = 24);

// The back button (chevron) of a page's app bar.
QAbstractButton* backButton(const QString& objectName = QStringLiteral("backButton"));

namespace detail {

// One of the window's own caption buttons: 46 px wide, as high as its bar, a blue-grey
// icon; white at 8 % behind it under the pointer, or red with a white icon for close.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
public:
    // `overPicture`: drawn over whatever a viewer shows, the icon is white on a dark halo.
    CaptionButton(IconKind kind, int iconSize, const QString& label, bool isClose,
                  QWidget* parent = nullptr, bool overPicture = false);
    bool hovered() const { return _hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    IconKind _kind;
    int _iconSize;
    bool _isClose;
    bool _overPicture;
    bool _hovered = false;
};

} // namespace detail

// Minimise, maximise/restore (or exit full screen) and close, for the program's window.
class WindowButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    // What the buttons are drawn over: a screen's bar, or a viewer's picture, which
    // may be bright anywhere.
    enum class Backdrop { bar, picture };
    explicit WindowButtons(QWidget* parent = nullptr, Backdrop backdrop = Backdrop::bar);
    bool maximized() const { return _maximized; }

private:
    void rebuild();

    Backdrop _backdrop;
    bool _maximized = false;
    QHBoxLayout* _layout;
};

// The bar every screen's app bar sits in: the app bar fills the width inside an area
// that moves the window when dragged and maximises or restores it on a double click;
// the caption buttons follow at the top right.
class WindowBar : public QWidget {
    Q_OBJECT
public:
    explicit WindowBar(AppBar* appBar, QWidget* parent = nullptr);
    AppBar* appBar() const { return _appBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    AppBar* _appBar;
    std::optional<QPointF> _pressAt;  // where a left press began, until it is released
    std::optional<QPointF> _dragFrom; // pointer position relative to the window, manual moves only
};

WindowBar* windowBar(AppBar* appBar);

} // namespace ombrel
