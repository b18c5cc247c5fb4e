// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/MathFieldController.h"

#include "core/calc/KeyboardMapping.h"

namespace ombrel {

namespace {

bool isNumberPiece(const MathPiece& p) {
    if (p.kind != PieceKind::text || p.text.size() != 1) return false;
    const char16_t c = p.text[0].unicode();
    return (c >= u'0' && c <= u'9') || c == u'.';
}

bool opensBracket(const MathPiece& p) {
    return p.kind == PieceKind::text && p.text.endsWith(u'(');
}

// Pieces after which a fraction starts with an empty numerator.
bool endsOperand(const MathPiece& p) {
    return p.isText(u"+") || p.isText(u"-") || p.isText(u"×") || p.isText(u"\\div") ||
           opensBracket(p);
}

// Where the operand that ends at `end` starts: a whole number, a bracketed group back to
// its opening piece (a function name such as "\sin(" included), a power with its base,
// or else the single piece. `end` itself when there is no operand.
int operandStart(const MathRow& row, int end) {
    if (end == 0) return end;
    const MathPiece& last = row.at(end - 1);
    if (endsOperand(last)) return end;
    if (isNumberPiece(last)) {
        int start = end - 1;
        while (start > 0 && isNumberPiece(row.at(start - 1)))
            --start;
        return start;
    }
    if (last.isText(u")")) {
        int depth = 0;
        for (int i = end - 1; i >= 0; --i) {
            const MathPiece& p = row.at(i);
            if (p.isText(u")"))
                ++depth;
            else if (opensBracket(p) && --depth == 0)
                return i;
        }
        return end - 1; // no matching opening piece: the ")" alone
    }
    if (last.kind == PieceKind::power) {
        const int base = operandStart(row, end - 1);
        return base < end - 1 ? base : end - 1;
    }
    return end - 1;
}

} // namespace

MathFieldController::MathFieldController(QObject* parent) : QObject(parent) {}

MathFieldController::~MathFieldController() = default;

QString MathFieldController::value() const {
    return texText(_root);
}

void MathFieldController::pressKey(const CalcKey& key) {
    const QString text =
        key.action == KeyAction::letter && _shifted ? key.text.toUpper() : key.text;
    if (_apply(key, text)) emit changed();
}

bool MathFieldController::typeKey(int qtKey, const QString& text) {
    const std::optional<TypedKey> typed = keyForTyped(qtKey, text);
    if (!typed) return false;
    if (_apply(*typed->key,
               typed->key->action == KeyAction::letter ? typed->letter : typed->key->text))
        emit changed();
    return true;
}

void MathFieldController::clear() {
    _root.pieces.clear();
    _row = &_root;
    _index = 0;
    emit changed();
}

// Returns whether the content, the cursor, the page or the shift changed.
bool MathFieldController::_apply(const CalcKey& key, const QString& text) {
    switch (key.action) {
    case KeyAction::insert:
    case KeyAction::letter:
        _insert(makeTextPiece(text), -1);
        return true;
    case KeyAction::fraction:
        _insertFraction();
        return true;
    case KeyAction::powerTwo:
        return _insertPower(true);
    case KeyAction::power:
        return _insertPower(false);
    case KeyAction::squareRoot:
        _insert(makeTemplate(PieceKind::squareRoot), 0);
        return true;
    case KeyAction::nthRoot:
        _insert(makeTemplate(PieceKind::nthRoot), 0);
        return true;
    case KeyAction::log:
        _insert(makeTemplate(PieceKind::log), 0);
        return true;
    case KeyAction::previous:
        return _movePrevious();
    case KeyAction::next:
        return _moveNext();
    case KeyAction::deletePiece:
        return _deleteBack();
    case KeyAction::layout:
        _page = _page == KeyPage::calculator ? KeyPage::letters : KeyPage::calculator;
        return true;
    case KeyAction::shift:
        _shifted = !_shifted;
        return true;
    case KeyAction::submit:
        emit submitted(value());
        return false;
    }
    return false;
}

// Inserts at the cursor; the cursor goes into slot `cursorSlot`, or after the piece
// when that is -1.
void MathFieldController::_insert(std::unique_ptr<MathPiece> piece, int cursorSlot) {
    MathPiece& p = insertPiece(*_row, _index, std::move(piece));
    if (cursorSlot < 0) {
        ++_index;
    } else {
        _row = &p.slot(cursorSlot);
        _index = 0;
    }
}

bool MathFieldController::_insertPower(bool holdingTwo) {
    // A power needs a base, and two powers in a row would make one exponent of the other.
    if (_index == 0 || _row->at(_index - 1).kind == PieceKind::power) return false;
    if (_index < _row->size() && _row->at(_index).kind == PieceKind::power) return false;
    auto power = makeTemplate(PieceKind::power);
    if (holdingTwo) {
        insertPiece(power->slot(0), 0, makeTextPiece(QStringLiteral("2")));
        _insert(std::move(power), -1);
    } else {
        _insert(std::move(power), 0);
    }
    return true;
}

void MathFieldController::_insertFraction() {
    const int start = operandStart(*_row, _index);
    auto fraction = makeTemplate(PieceKind::fraction);
    MathRow& numerator = fraction->slot(0);
    for (int i = start; i < _index; ++i)
        insertPiece(numerator, numerator.size(), takePiece(*_row, start));
    const bool tookOperand = start < _index;
    MathPiece& f = insertPiece(*_row, start, std::move(fraction));
    _row = &f.slot(tookOperand ? 1 : 0);
    _index = 0;
}

bool MathFieldController::_movePrevious() {
    if (_index > 0) {
        const MathPiece& p = _row->at(_index - 1);
        if (p.slotCount() > 0) {
            _row = &p.slot(p.slotCount() - 1);
            _index = _row->size();
        } else {
            --_index;
        }
        return true;
    }
    MathPiece* owner = _row->owner;
    if (!owner) return false;
    const int slot = slotIndex(*_row);
    if (slot > 0) {
        _row = &owner->slot(slot - 1);
        _index = _row->size();
    } else {
        _row = owner->parent;
        _index = indexInRow(*owner);
    }
    return true;
}

bool MathFieldController::_moveNext() {
    if (_index < _row->size()) {
        const MathPiece& p = _row->at(_index);
        if (p.slotCount() > 0) {
            _row = &p.slot(0);
            _index = 0;
        } else {
            ++_index;
        }
        return true;
    }
    MathPiece* owner = _row->owner;
    if (!owner) return false;
    const int slot = slotIndex(*_row);
    if (slot + 1 < owner->slotCount()) {
        _row = &owner->slot(slot + 1);
        _index = 0;
    } else {
        _row = owner->parent;
        _index = indexInRow(*owner) + 1;
    }
    return true;
}

bool MathFieldController::_deleteBack() {
    if (_index > 0) {
        takePiece(*_row, _index - 1);
        --_index;
        return true;
    }
    MathPiece* owner = _row->owner;
    if (!owner) return false;
    const int slot = slotIndex(*_row);
    if (slot > 0) {
        // At the start of a later slot there is nothing of this slot to remove: step back
        // into the slot before, as the previous key would.
        _row = &owner->slot(slot - 1);
        _index = _row->size();
        return true;
    }
    MathRow* parent = owner->parent;
    const int at = indexInRow(*owner);
    _row = parent;
    _index = at;
    takePiece(*parent, at); // the template and everything in its slots
    return true;
}

} // namespace ombrel
