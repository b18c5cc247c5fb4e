// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/CalcKeyboard.h"

#include "core/calc/MathFieldController.h"
#include "core/calc/MathTree.h"
#include "gui/calc/MathTypesetter.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace ombrel {

namespace {

constexpr int kSlideMillis = 180;

enum class KeyLook { digit, function, accent, submit };

// The order of the tests decides the look. A key inserting "7" stops at digit, one inserting "×"
// fails the digit test and reaches the operator list, and one inserting a longer text such as "12"
// ends as function.
KeyLook lookOf(const CalcKey& key) {
    if (key.action == KeyAction::submit) return KeyLook::submit;
    // The size test comes first, so an empty text is never indexed.
    if (key.action == KeyAction::insert && key.text.size() == 1 &&
        (key.text[0].isDigit() || key.text == QLatin1String(".")))
        return KeyLook::digit;
    if (key.action == KeyAction::letter) return KeyLook::digit;
    static const QStringList operators = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("×"),
                                          QStringLiteral("/")};
    if (key.action == KeyAction::fraction && key.label == QStringLiteral("÷")) return KeyLook::accent;
    if (operators.contains(key.text)) return KeyLook::accent;
    return KeyLook::function;
}

} // namespace

CalcKeyButton::CalcKeyButton(const CalcKey& key, bool shifted, bool active, QWidget* parent)
    : QAbstractButton(parent), _key(key), _shifted(shifted), _active(active) {
    setObjectName(QStringLiteral("key_") + key.name);
    // A click on a key must not take the keyboard focus away from the field being typed into.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(key.labelFor(shifted));
    setAccessibleName(key.labelFor(shifted));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(CalcKeyboard::kMinRowHeight);
}

void CalcKeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const KeyLook look = lookOf(_key);
    QColor fill = look == KeyLook::digit      ? QColor::fromRgba(Palette::raised)
                  : look == KeyLook::submit   ? QColor::fromRgba(Palette::accent)
                                              : QColor::fromRgba(Palette::surface);
    QColor ink = look == KeyLook::submit ? QColor(Qt::black)
                 : look == KeyLook::accent ? QColor::fromRgba(Palette::accent)
                                           : QColor::fromRgba(Palette::text);
    // A toggle that is on overrides the colours of its look; the pressed and hover shades below
    // still apply on top of it.
    if (_active) {
        fill = QColor::fromRgba(Palette::accent);
        ink = Qt::black;
    }
    if (isDown()) fill = fill.lighter(135);
    else if (underMouse()) fill = fill.lighter(115);
    // Rows and keys are laid out without spacing, so this inset makes the gaps: 4 px between
    // neighbours in a row and 6 px between rows. The gaps still belong to the keys and react to
    // clicks.
    const QRectF r = QRectF(rect()).adjusted(2, 3, -2, -3);
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    painter.fillPath(shape, fill);

    const QString label = _key.labelFor(_shifted);
    if (_key.labelIsTeX) {
        const MathTypesetter typesetter(19);
        const auto row = parseTeXLabel(label);
        const MathBox box = typesetter.layout(*row);
        // The origin lies on the baseline, not at the box's top. With a centre at y 28, ascent 14
        // and descent 6, it is 28 - 10 + 14 = 32, so the box spans 18 to 38.
        const QPointF origin(r.center().x() - box.width / 2,
                             r.center().y() - (box.ascent + box.descent) / 2 + box.ascent);
        typesetter.paint(painter, box, origin, {ink, ink, ink});
        return;
    }
    QFont font = painter.font();
    font.setPixelSize(label.size() > 3 ? 17 : 21);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(r, Qt::AlignCenter, label);
}

CalcKeyboard::CalcKeyboard(MathFieldController* controller, bool slidIn, QWidget* parent)
    : QWidget(parent), _controller(controller), _keys(new QWidget(this)), _rows(new QVBoxLayout(_keys)),
      _builtPage(controller->page()), _slidIn(slidIn) {
    setObjectName(QStringLiteral("calcKeyboard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _keys->setMaximumWidth(kMaxWidth);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    _keys->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Centred: the keys take all the width up to their maximum, the sides the rest.
    auto* band = new QHBoxLayout(this);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    band->addStretch(1);
    band->addWidget(_keys, 1000, Qt::AlignTop);
    band->addStretch(1);
    // The controller also signals plain typing; comparing with the built state avoids replacing
    // all the keys on every keystroke.
    connect(controller, &MathFieldController::changed, this, [this] {
        if (_controller->page() != _builtPage || _controller->shifted() != _builtShift) _rebuild();
    });
    _rebuild();
}

// Does not depend on whether the keyboard is in view, so slide() can use it as its target while
// the height is still 0.
int CalcKeyboard::fullHeight() const { return int(keyRows(_builtPage).size()) * _rowHeight; }

void CalcKeyboard::setAvailableHeight(int height) {
    if (height == _available) return;
    _available = height;
    _fitRows();
}

void CalcKeyboard::_fitRows() {
    const int rows = int(keyRows(_builtPage).size());
    // With 5 rows, 220 px available gives 44 px each. 150 px would give 30, which is raised to 36,
    // so the keyboard then needs 180 px, more than it was offered. Before the first
    // setAvailableHeight the limit is INT_MAX and rows get the full 56. The max() avoids dividing
    // by zero on a page without rows.
    _rowHeight = std::clamp(_available / std::max(rows, 1), kMinRowHeight, kRowHeight);
    for (QWidget* row : _keys->findChildren<QWidget*>(QStringLiteral("keyRow"), Qt::FindDirectChildrenOnly))
        row->setFixedHeight(_rowHeight);
    const int height = fullHeight();
    _keys->setFixedHeight(height);
    // During a slide the animation drives the height; fixing it here would make the keyboard jump.
    if (!_animation || _animation->state() != QAbstractAnimation::Running) setFixedHeight(_slidIn ? height : 0);
}

// The page and shift state are recorded first, because the row count in _fitRows and the
// comparison in the changed handler both read them.
void CalcKeyboard::_rebuild() {
    _builtPage = _controller->page();
    _builtShift = _controller->shifted();
    // A key may be rebuilding its own keyboard from its click: old keys go afterwards.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        discardWidget(item->widget());
        // takeAt hands over the layout item but not its widget, so each is disposed of separately.
        delete item;
    }
    for (const KeyRow& keys : keyRows(_builtPage)) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("keyRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(2, 0, 2, 0);
        layout->setSpacing(0);
        for (const CalcKey& key : keys) {
            const bool active = key.action == KeyAction::shift && _builtShift;
            auto* button = new CalcKeyButton(key, _builtShift, active);
            // The button is captured rather than the loop's key, since it holds its own copy for
            // as long as it can be clicked.
            connect(button, &QAbstractButton::clicked, this, [this, button] { _controller->pressKey(button->key()); });
            // The width is a stretch factor: keys of 1, 1 and 2 get about a quarter, a quarter and
            // half of the row.
            layout->addWidget(button, key.width);
        }
        _rows->addWidget(row);
    }
    _fitRows();
}

// Keys refuse focus, so Qt looks for the nearest parent that accepts it on a click. That is this
// band, whose proxy passes the focus on to the field.
void CalcKeyboard::typeInto(QWidget* field) {
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(field);
}

// Animates the maximum height and copies each value into the minimum, so the surrounding layout
// has to follow the slide exactly. The animation is created on first use and kept for later
// slides.
void CalcKeyboard::slide(bool in) {
    if (in == _slidIn) return;
    _slidIn = in;
    if (!_animation) {
        _animation = new QPropertyAnimation(this, "maximumHeight", this);
        _animation->setDuration(kSlideMillis);
        _animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_animation, &QPropertyAnimation::valueChanged, this,
                [this](const QVariant& v) { setMinimumHeight(v.toInt()); });
    }
    _animation->stop();
    // Starting from the current height lets a slide be reversed midway: turned back at 120 px, it
    // runs from 120 to 0 without a jump.
    _animation->setStartValue(height());
    _animation->setEndValue(in ? fullHeight() : 0);
    _animation->start();
}

void CalcKeyboard::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

} // namespace ombrel
