// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;

namespace ombrel {

struct MathRow;

// A laid-out piece of mathematics. Coordinates are relative to the parent's origin,
// which lies on the parent's baseline; y grows downward.
struct MathBox {
    enum class Kind { row, text, slotBox, fraction, radical, parens };

    Kind kind = Kind::row;
    QPointF origin;     // within the parent
    qreal width = 0;    // advance
    qreal ascent = 0;   // above the baseline
    qreal descent = 0;  // below the baseline
    qreal em = 0;       // the font size this box was set in
    QString text;       // text boxes
    bool italic = false;
    qreal ruleThickness = 0; // fraction bars, radical strokes
    qreal signLeft = 0;      // radicals: where the sign starts
    qreal signWidth = 0;     // radicals: the sign's width up to the radicand
    const MathRow* row = nullptr; // rows: the row drawn (for the cursor)
    std::vector<qreal> caretX;    // rows: x before each piece and after the last
    std::vector<MathBox> children;
};

// Sets the calculator's TeX pieces as mathematics: fractions stacked, powers raised,
// roots under a radical, log bases lowered, an empty slot as a box.
class MathTypesetter {
public:
    explicit MathTypesetter(qreal fontSize, QString family = QString());

    MathBox layout(const MathRow& row) const;

    struct Colours {
        QColor text;
        QColor slot;
        QColor activeSlot;
    };
    // Draws the box with its baseline origin at `origin`. `activeRow` is the row the
    // cursor is in: an empty slot there is drawn in the active colour.
    void paint(QPainter& painter, const MathBox& box, QPointF origin, const Colours& colours,
               const MathRow* activeRow = nullptr) const;

    // The cursor's line for a row and a position in it, or an empty rect when the row
    // is not part of the box.
    QRectF caretRect(const MathBox& box, const MathRow* row, int index) const;

    // How a text piece of the field is shown: "{\pi}" as π, "\sin(" as sin(, letters in
    // italics...
    static QString displayText(const QString& piece, bool* italic = nullptr);

private:
    MathBox _row(const MathRow& row, qreal em) const;
    MathBox _text(const QString& shown, bool italic, qreal em) const;
    MathBox _slotBox(qreal em) const;
    QFont _font(qreal em, bool italic) const;

    qreal _em;
    QString _family;
};

// A key label written in TeX ("\frac{\Box}{\Box}", "\Box^2", "\sqrt[\Box]{\Box}",
// "\log_{\Box}(\Box)") as a row of pieces, for typesetting it like the field.
std::unique_ptr<MathRow> parseTeXLabel(const QString& tex);

} // namespace ombrel
