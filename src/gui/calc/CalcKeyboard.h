// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/CalcKeys.h"

#include <QAbstractButton>
#include <QWidget>

#include <climits>

class QPropertyAnimation;
class QVBoxLayout;

namespace ombrel {

class MathFieldController;
class MathTypesetter;

// One key of the on-screen keyboard; TeX labels are typeset like the field.
class CalcKeyButton : public QAbstractButton {
    Q_OBJECT
public:
    CalcKeyButton(const CalcKey& key, bool shifted, bool active, QWidget* parent = nullptr);
    const CalcKey& key() const { return _key; }
    QSize sizeHint() const override { return QSize(36, 56); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CalcKey _key;
    bool _shifted;
    bool _active; // a toggle that is on (shift)
};

// The calculator's on-screen keyboard: rows of 56 px keys, at most 500 px wide and
// centred on a black band; the page and shift state come from the field's controller.
// Where the window is too short for full rows, the rows get lower (down to 36 px) so
// that every key stays on screen.
class CalcKeyboard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kMinRowHeight = 36;
    static constexpr int kMaxWidth = 500;

    // `slidIn` false starts the keyboard out of sight (the `calculatorKeys` field's).
    explicit CalcKeyboard(MathFieldController* controller, bool slidIn = true, QWidget* parent = nullptr);

    // The height of the current page's rows.
    int fullHeight() const;
    int rowHeight() const { return _rowHeight; }
    // The most height the page can give the keyboard; the rows fit into it.
    void setAvailableHeight(int height);
    // Slides the keyboard in or out (the `calculatorKeys` field's keyboard).
    void slide(bool in);
    bool slidIn() const { return _slidIn; }
    // Clicks on the keys, and on the band between them, leave the keyboard focus in
    // the field they type into.
    void typeInto(QWidget* field);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();
    void _fitRows();

    MathFieldController* _controller;
    QWidget* _keys;
    QVBoxLayout* _rows;
    KeyPage _builtPage;
    bool _builtShift = false;
    bool _slidIn = true;
    int _available = INT_MAX;
    int _rowHeight = kRowHeight;
    QPropertyAnimation* _animation = nullptr;
};

} // namespace ombrel
