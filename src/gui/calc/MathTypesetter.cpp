// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/MathTypesetter.h"

#include "core/calc/MathTree.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ombrel {

namespace {

// Proportions of the font size, after TeX's: text height and depth, the math axis
// (where fraction bars and minus signs sit), script sizes and shifts.
constexpr qreal kAscent = 0.80;
constexpr qreal kDescent = 0.22;
constexpr qreal kAxis = 0.30;
constexpr qreal kFractionScale = 0.82;
constexpr qreal kScriptScale = 0.68;
constexpr qreal kIndexScale = 0.52;
// The floor is a share of the typesetter's base size, not of the enclosing row. At base size 20 it
// is 9: nested exponents measure 13.6, then 9.2, then 9 however deep they go.
constexpr qreal kMinScale = 0.45;
constexpr qreal kSuperscriptShift = 0.42;
constexpr qreal kSubscriptShift = 0.24;
constexpr qreal kBinarySpace = 0.18;

// Line thickness follows the font but stays at least one pixel: size 12 would give 0.66 and gets
// 1, size 40 gets 2.2.
qreal rule(qreal em) { return std::max<qreal>(1.0, 0.055 * em); }

// Compares the piece as stored in the tree, before displayText turns it into the shown sign, so
// both the commands and the plain characters are listed.
bool isBinaryOperator(const QString& piece) {
    return piece == QLatin1String("+") || piece == QLatin1String("-") || piece == QString(QChar(0x00D7)) ||
           piece == QLatin1String("\\div") || piece == QLatin1String("\\times") || piece == QLatin1String("\\cdot");
}

// Extends the group's height to cover a child whose origin is already set. y runs downwards, so a
// raised child has a negative y: ascent 8 at y = -10 reaches 18 above the group's baseline. The
// width is left to the caller.
void grow(MathBox& group, const MathBox& child) {
    group.ascent = std::max(group.ascent, child.ascent - child.origin.y());
    group.descent = std::max(group.descent, child.descent + child.origin.y());
}

} // namespace

MathTypesetter::MathTypesetter(qreal fontSize, QString family) : _em(fontSize), _family(std::move(family)) {}

QFont MathTypesetter::_font(qreal em, bool italic) const {
    QFont font = _family.isEmpty() ? QFont() : QFont(_family);
    // QFont accepts only pixel sizes above zero, hence the lower bound of 1.
    font.setPixelSize(std::max(1, qRound(em)));
    font.setItalic(italic);
    return font;
}

// Gives the text to draw for a piece and, if the caller passes a pointer, whether it is set in
// italics. Single letters and the constant e are italic; pieces without an entry in the table are
// shown as they are.
QString MathTypesetter::displayText(const QString& piece, bool* italic) {
    static const QHash<QString, QString> shown = {
        {QStringLiteral("{\\pi}"), QStringLiteral("π")},
        {QStringLiteral("{e}"), QStringLiteral("e")},
        {QStringLiteral("\\sin("), QStringLiteral("sin(")},
        {QStringLiteral("\\cos("), QStringLiteral("cos(")},
        {QStringLiteral("\\tan("), QStringLiteral("tan(")},
        {QStringLiteral("\\sin^{-1}("), QStringLiteral("sin⁻¹(")},
        {QStringLiteral("\\cos^{-1}("), QStringLiteral("cos⁻¹(")},
        {QStringLiteral("\\tan^{-1}("), QStringLiteral("tan⁻¹(")},
        {QStringLiteral("\\ln("), QStringLiteral("ln(")},
        {QStringLiteral("\\%"), QStringLiteral("%")},
        {QStringLiteral("\\#"), QStringLiteral("#")},
        {QStringLiteral("\\$"), QStringLiteral("$")},
        {QStringLiteral("\\&"), QStringLiteral("&")},
        {QStringLiteral("\\_"), QStringLiteral("_")},
        {QStringLiteral("\\sim"), QStringLiteral("∼")},
        {QStringLiteral("\\wedge"), QStringLiteral("∧")},
        {QStringLiteral("\\ast"), QStringLiteral("∗")},
        {QStringLiteral("\\times"), QStringLiteral("×")},
        {QStringLiteral("\\cdot"), QStringLiteral("·")},
        {QStringLiteral("\\div"), QStringLiteral("÷")},
        {QStringLiteral("-"), QStringLiteral("−")},
        {QStringLiteral("'"), QStringLiteral("′")},
    };
    const bool letter = piece.size() == 1 && piece[0].isLetter();
    const bool constant = piece == QLatin1String("{e}");
    if (italic) *italic = letter || constant;
    return shown.value(piece, piece);
}

MathBox MathTypesetter::_text(const QString& text, bool italic, qreal em) const {
    MathBox box;
    box.kind = MathBox::Kind::text;
    box.text = text;
    box.italic = italic;
    box.em = em;
    // Slanted glyphs lean past their advance width, so italics get a little extra room before the
    // next piece.
    box.width = QFontMetricsF(_font(em, italic)).horizontalAdvance(text) + (italic ? 0.06 * em : 0);
    // Height comes from the font size and not from the glyphs, so all text of one size lines up
    // and a row does not jump as characters are typed.
    box.ascent = kAscent * em;
    box.descent = kDescent * em;
    return box;
}

MathBox MathTypesetter::_slotBox(qreal em) const {
    MathBox box;
    box.kind = MathBox::Kind::slotBox;
    box.em = em;
    box.width = 0.66 * em;
    box.ascent = 0.72 * em;
    box.descent = 0.06 * em;
    return box;
}

// The returned boxes keep the addresses of the rows they were made from, which paint and caretRect
// compare. The tree must stay in place as long as the boxes are used that way.
MathBox MathTypesetter::layout(const MathRow& row) const { return _row(row, _em); }

// Lays the pieces out from left to right with the baseline at y = 0. caretX ends up with one entry
// more than there are pieces: entry i is the place before piece i, the last one the end of the
// row. The row's own origin is left for the caller to set, and slots are laid out by recursion.
MathBox MathTypesetter::_row(const MathRow& row, qreal em) const {
    MathBox box;
    box.kind = MathBox::Kind::row;
    box.row = &row;
    box.em = em;
    const qreal minEm = _em * kMinScale;
    const auto scaled = [&](qreal factor) { return std::max(em * factor, minEm); };

    if (row.pieces.empty()) {
        if (row.owner) {
            // An empty slot of a template: a box, with the cursor just inside it.
            MathBox slot = _slotBox(em);
            box.width = slot.width;
            grow(box, slot);
            box.children.push_back(slot);
            box.caretX = {0.12 * em};
        } else {
            // An empty row that belongs to no template draws nothing, yet keeps the height of a
            // line so the caret has a size.
            box.ascent = kAscent * em;
            box.descent = kDescent * em;
            box.caretX = {0};
        }
        return box;
    }

    qreal x = 0;
    // Points into box.children, whose elements may move when it grows, so it is set again after
    // every push.
    const MathBox* previous = nullptr;
    for (const auto& owned : row.pieces) {
        const MathPiece& piece = *owned;
        box.caretX.push_back(x);
        MathBox child;
        switch (piece.kind) {
        case PieceKind::text: {
            if (piece.text == QLatin1String("\\Box")) {
                child = _slotBox(em);
                break;
            }
            bool italic = false;
            const QString shown = displayText(piece.text, &italic);
            child = _text(shown, italic, em);
            // Operators place themselves and skip the common placing at the end of the loop. The
            // caret position was stored before the space was added, so at em 20 the caret stands
            // 3.6 pixels left of the sign's box.
            if (isBinaryOperator(piece.text)) {
                // Medium spaces around binary operators, as typeset mathematics has them.
                x += kBinarySpace * em;
                child.origin = QPointF(x, 0);
                x += child.width + kBinarySpace * em;
                grow(box, child);
                box.children.push_back(std::move(child));
                previous = &box.children.back();
                continue;
            }
            break;
        }
        case PieceKind::fraction: {
            const qreal sub = scaled(kFractionScale);
            MathBox num = _row(piece.slot(0), sub), den = _row(piece.slot(1), sub);
            const qreal pad = 0.12 * em, gap = 0.14 * em, t = rule(em), axis = kAxis * em;
            child.kind = MathBox::Kind::fraction;
            child.em = em;
            child.ruleThickness = t;
            child.width = std::max(num.width, den.width) + 2 * pad;
            // Both parts keep the same gap from the bar, which is centred on the math axis. At em
            // 20 the bar's centre is 6 above the baseline, its thickness 1.1 and the gap 2.8: the
            // numerator's bottom lies 9.35 above the baseline and the denominator's top 2.65 above
            // it.
            num.origin = QPointF((child.width - num.width) / 2, -axis - t / 2 - gap - num.descent);
            den.origin = QPointF((child.width - den.width) / 2, -axis + t / 2 + gap + den.ascent);
            grow(child, num);
            grow(child, den);
            child.children = {std::move(num), std::move(den)};
            x += 0.06 * em; // a thin space before a fraction
            break;
        }
        case PieceKind::power: {
            MathBox exponent = _row(piece.slot(0), scaled(kScriptScale));
            // The base is simply the piece before the power in the same row, so an exponent after
            // a fraction rises with it. A power that opens the row takes the height of plain text
            // instead.
            const qreal baseTop = previous ? previous->ascent - previous->origin.y() : kAscent * em;
            // For a plain text base at em 20 the top is 16 and a one-line exponent has ascent
            // 10.88, so the shift is 16 - 5.98 = 10.02. The fixed minimum of 8.4 takes over when a
            // tall exponent would otherwise hang too low.
            const qreal shift = std::max(kSuperscriptShift * em, baseTop - 0.55 * exponent.ascent);
            exponent.origin = QPointF(0.04 * em, -shift);
            // A wrapper without a row pointer or caret positions; findCaret passes through it to
            // the exponent's own box.
            child.kind = MathBox::Kind::row;
            child.em = em;
            child.width = exponent.width + 0.08 * em;
            grow(child, exponent);
            child.children = {std::move(exponent)};
            break;
        }
        case PieceKind::squareRoot:
        case PieceKind::nthRoot: {
            const bool nth = piece.kind == PieceKind::nthRoot;
            // An nth root has its index in slot 0 and the radicand in slot 1; a square root has
            // only the radicand.
            MathBox radicand = _row(piece.slot(nth ? 1 : 0), em);
            const qreal t = rule(em), gap = 0.12 * em, signWidth = 0.62 * em;
            child.kind = MathBox::Kind::radical;
            child.em = em;
            child.ruleThickness = t;
            child.ascent = radicand.ascent + gap + t;
            child.descent = radicand.descent + 0.06 * em;
            if (nth) {
                MathBox index = _row(piece.slot(0), scaled(kIndexScale));
                // The index sits above the sign's short upstroke, its right edge near
                // the stroke's top.
                const qreal height = child.ascent + child.descent;
                const qreal indexRight = 0.34 * em;
                // Moves the sign right by as much as a wide index sticks out. At em 20 an index 5
                // wide fits and gives 0; one 12 wide gives 12 - 6.8 + 0.8 = 6, which puts the
                // index's left edge at 0.
                child.signLeft = std::max<qreal>(0, index.width - indexRight + 0.04 * em);
                const qreal indexBaseline = -child.ascent + 0.42 * height - 0.06 * em;
                index.origin = QPointF(child.signLeft + indexRight - index.width - 0.04 * em, indexBaseline);
                grow(child, index);
                child.children.push_back(std::move(index));
            }
            child.signWidth = signWidth;
            radicand.origin = QPointF(child.signLeft + signWidth, 0);
            child.width = child.signLeft + signWidth + radicand.width + 0.12 * em;
            grow(child, radicand);
            child.children.insert(child.children.begin(), std::move(radicand));
            break;
        }
        case PieceKind::log: {
            MathBox name = _text(QStringLiteral("log"), false, em);
            MathBox base = _row(piece.slot(0), scaled(kScriptScale));
            MathBox argument = _row(piece.slot(1), em);
            const qreal parenWidth = 0.34 * em;
            // A positive y lowers the base below the line as a subscript.
            base.origin = QPointF(name.width + 0.02 * em, kSubscriptShift * em);
            MathBox parens;
            parens.kind = MathBox::Kind::parens;
            parens.em = em;
            parens.ruleThickness = rule(em) * 1.1;
            // The parentheses never get lower than a line of text: an empty argument is a slot of
            // 0.72 em, but they still rise 0.84 em.
            parens.ascent = std::max(argument.ascent, kAscent * em) + 0.04 * em;
            parens.descent = std::max(argument.descent, kDescent * em) + 0.04 * em;
            // Relative to the parentheses, not to the whole logarithm, because the argument is
            // their child and paint adds the origins up level by level.
            argument.origin = QPointF(parenWidth, 0);
            parens.width = argument.width + 2 * parenWidth;
            parens.children = {std::move(argument)};
            parens.origin = QPointF(base.origin.x() + base.width + 0.06 * em, 0);
            child.kind = MathBox::Kind::row;
            child.em = em;
            child.width = parens.origin.x() + parens.width;
            grow(child, name);
            grow(child, base);
            grow(child, parens);
            child.children = {std::move(name), std::move(base), std::move(parens)};
            break;
        }
        }
        child.origin = QPointF(x, 0);
        x += child.width;
        grow(box, child);
        box.children.push_back(std::move(child));
        previous = &box.children.back();
    }
    box.caretX.push_back(x);
    box.width = x;
    // A row of low pieces, such as a lone box, still gets the height of a text line, so caret and
    // neighbours keep their size.
    box.ascent = std::max(box.ascent, kAscent * em);
    box.descent = std::max(box.descent, kDescent * em);
    return box;
}

// Draws a box and its children, each child's origin counting from its parent's baseline. Sizes and
// thicknesses are read from the boxes, so a layout can be painted repeatedly without being
// measured again.
void MathTypesetter::paint(QPainter& painter, const MathBox& box, QPointF origin, const Colours& colours,
                           const MathRow* activeRow) const {
    const QPointF at = origin + box.origin;
    switch (box.kind) {
    case MathBox::Kind::text:
        painter.setPen(colours.text);
        painter.setFont(_font(box.em, box.italic));
        painter.drawText(at, box.text);
        return;
    case MathBox::Kind::slotBox:
        return; // drawn by its row, which knows whether the cursor is in it
    case MathBox::Kind::row:
        for (const MathBox& child : box.children) {
            if (child.kind == MathBox::Kind::slotBox) {
                // The row is matched by address, so a box standing among other pieces is
                // highlighted too while the cursor is anywhere in its row.
                const bool active = box.row && box.row == activeRow;
                const qreal inset = 0.08 * child.em;
                const QRectF r(at.x() + child.origin.x() + inset, at.y() - child.ascent,
                               child.width - 2 * inset, child.ascent + child.descent);
                painter.setPen(QPen(active ? colours.activeSlot : colours.slot, std::max<qreal>(1.0, 0.05 * child.em)));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
                continue;
            }
            paint(painter, child, at, colours, activeRow);
        }
        return;
    case MathBox::Kind::fraction: {
        const qreal t = box.ruleThickness, inset = 0.06 * box.em;
        // The bar's height must agree with the axis used in _row, or the gaps above and below it
        // become uneven.
        painter.fillRect(QRectF(at.x() + inset, at.y() - kAxis * box.em - t / 2, box.width - 2 * inset, t), colours.text);
        for (const MathBox& child : box.children) paint(painter, child, at, colours, activeRow);
        return;
    }
    case MathBox::Kind::radical: {
        const qreal em = box.em, t = box.ruleThickness;
        // Half the pen's width is taken off at both ends, which keeps the stroke inside the box.
        const qreal top = at.y() - box.ascent + t / 2, bottom = at.y() + box.descent - t / 2;
        const qreal height = bottom - top, left = at.x() + box.signLeft;
        QPainterPath sign;
        // Horizontal steps scale with the font and vertical ones with the height, so a tall
        // radicand stretches the sign without widening it. The last segment is the bar over the
        // radicand.
        sign.moveTo(left + 0.02 * em, top + 0.62 * height);
        sign.lineTo(left + 0.14 * em, top + 0.55 * height);
        sign.lineTo(left + 0.32 * em, bottom);
        sign.lineTo(left + box.signWidth - 0.04 * em, top);
        sign.lineTo(at.x() + box.width, top);
        painter.setPen(QPen(colours.text, t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(sign);
        for (const MathBox& child : box.children) paint(painter, child, at, colours, activeRow);
        return;
    }
    case MathBox::Kind::parens: {
        // The same 0.34 em that _row reserves on each side of the argument; the two have to change
        // together.
        const qreal em = box.em, w = 0.34 * em;
        const qreal top = at.y() - box.ascent, bottom = at.y() + box.descent;
        painter.setPen(QPen(colours.text, box.ruleThickness, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        QPainterPath left, right;
        left.moveTo(at.x() + 0.72 * w, top);
        // The curve passes halfway between its ends and the control point: it starts at 0.72 w and
        // bulges to 0.385 w, not to the control point's 0.05 w.
        left.quadTo(at.x() + 0.05 * w, (top + bottom) / 2, at.x() + 0.72 * w, bottom);
        const qreal r = at.x() + box.width;
        right.moveTo(r - 0.72 * w, top);
        right.quadTo(r - 0.05 * w, (top + bottom) / 2, r - 0.72 * w, bottom);
        painter.drawPath(left);
        painter.drawPath(right);
        for (const MathBox& child : box.children) paint(painter, child, at, colours, activeRow);
        return;
    }
    }
}

namespace {

// Searches depth first for the box made from the given row and adds up the origins on the way.
// `out` is written only on a match.
bool findCaret(const MathBox& box, QPointF origin, const MathRow* row, int index, QRectF& out) {
    const QPointF at = origin + box.origin;
    if (box.kind == MathBox::Kind::row && box.row == row && !box.caretX.empty()) {
        // An index past the end is drawn at the end, so an outdated cursor position cannot read
        // outside caretX.
        const int i = std::clamp(index, 0, int(box.caretX.size()) - 1);
        const qreal width = std::max<qreal>(2.0, 0.06 * box.em);
        // The caret is centred on its position and as tall as the row, so it grows beside a
        // fraction. It is at least 2 pixels wide.
        out = QRectF(at.x() + box.caretX[std::size_t(i)] - width / 2, at.y() - box.ascent, width,
                     box.ascent + box.descent);
        return true;
    }
    for (const MathBox& child : box.children)
        if (findCaret(child, at, row, index, out)) return true;
    return false;
}

} // namespace

// The result is relative to the point where the box's parent baseline starts, so the caller shifts
// it by the origin it paints at. When the row is not in the box the rectangle is null, which the
// field takes as no caret.
QRectF MathTypesetter::caretRect(const MathBox& box, const MathRow* row, int index) const {
    QRectF out;
    findCaret(box, QPointF(), row, index, out);
    return out;
}

namespace {

// A small reader of the TeX that key labels are written in.
class LabelParser {
public:
    explicit LabelParser(const QString& tex) : _tex(tex) {}

    // Appends pieces until the closing character, which it leaves unread for the caller to step
    // over, or until the text ends. At the top level there is no closing character to look for.
    void parseInto(MathRow& row, QChar until = QChar()) {
        while (_pos < _tex.size() && _tex[_pos] != until) {
            if (_take(u"\\frac")) {
                auto& piece = insertPiece(row, row.size(), makeTemplate(PieceKind::fraction));
                _group(piece.slot(0), u'{', u'}');
                _group(piece.slot(1), u'{', u'}');
            } else if (_take(u"\\sqrt[")) {
                // Tried before the plain root, whose shorter prefix matches too: in \sqrt[3]{8} it
                // would read the index and its brackets as part of the radicand.
                auto& piece = insertPiece(row, row.size(), makeTemplate(PieceKind::nthRoot));
                parseInto(piece.slot(0), u']');
                ++_pos;
                _group(piece.slot(1), u'{', u'}');
            } else if (_take(u"\\sqrt")) {
                auto& piece = insertPiece(row, row.size(), makeTemplate(PieceKind::squareRoot));
                _group(piece.slot(0), u'{', u'}');
            } else if (_take(u"\\log_")) {
                auto& piece = insertPiece(row, row.size(), makeTemplate(PieceKind::log));
                _group(piece.slot(0), u'{', u'}');
                _group(piece.slot(1), u'(', u')');
            } else if (_take(u"^")) {
                auto& piece = insertPiece(row, row.size(), makeTemplate(PieceKind::power));
                // Without braces the exponent is a single character: x^12 raises only the 1, while
                // x^{12} raises both digits.
                if (_pos < _tex.size() && _tex[_pos] == u'{') _group(piece.slot(0), u'{', u'}');
                else if (_pos < _tex.size()) insertPiece(piece.slot(0), 0, makeTextPiece(QString(_tex[_pos++])));
            } else if (_take(u"\\Box")) {
                insertPiece(row, row.size(), makeTextPiece(QStringLiteral("\\Box")));
            } else {
                // Any other character becomes a piece of its own, so 12 gives two pieces.
                insertPiece(row, row.size(), makeTextPiece(QString(_tex[_pos++])));
            }
        }
    }

private:
    bool _take(QStringView word) {
        if (!QStringView(_tex).mid(_pos).startsWith(word)) return false;
        _pos += word.size();
        return true;
    }
    // Reads one delimited slot and ends just past its closing character, so that in \frac{1}{2}
    // the second call starts on the next brace. The opening character may be absent, and a group
    // that is never closed runs to the end of the text.
    void _group(MathRow& slot, char16_t open, char16_t close) {
        if (_pos < _tex.size() && _tex[_pos] == open) ++_pos;
        parseInto(slot, QChar(close));
        if (_pos < _tex.size()) ++_pos;
        // A slot that holds only a box is an empty slot.
        if (slot.size() == 1 && slot.at(0).isText(u"\\Box")) takePiece(slot, 0);
    }

    // Only a reference: the string has to outlive the parser, which holds for the temporary one in
    // parseTeXLabel.
    const QString& _tex;
    qsizetype _pos = 0;
};

} // namespace

// The caller owns the row. It sits on the heap, so its address stays the same when the pointer is
// moved, and boxes laid out from it still match.
std::unique_ptr<MathRow> parseTeXLabel(const QString& tex) {
    auto row = std::make_unique<MathRow>();
    LabelParser(tex).parseInto(*row);
    return row;
}

} // namespace ombrel
