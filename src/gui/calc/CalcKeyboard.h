#pragma once

#include "calc/CalcKeys.h"

#include <QAbstractButton>
#include <QWidget>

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
class CalcKeyboard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    static constexpr int kMaxWidth = 500;

    // `slidIn` false starts the keyboard out of sight (the `calculatorKeys` field's).
    explicit CalcKeyboard(MathFieldController* controller, bool slidIn = true, QWidget* parent = nullptr);

    // The height of the current page's rows.
    int fullHeight() const;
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

    MathFieldController* _controller;
    QWidget* _keys;
    QVBoxLayout* _rows;
    KeyPage _builtPage;
    bool _builtShift = false;
    bool _slidIn = true;
    QPropertyAnimation* _animation = nullptr;
};

} // namespace ombrel
