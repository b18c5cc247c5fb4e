// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/CalcKeys.h"
#include "core/calc/MathFieldController.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace ombrel::test {

using namespace Qt::StringLiterals;

// Presses keys by name on whatever page the field shows, as a user would; records
// every key pressed so a test can check that a table reaches all of them.
class KeyPresser {
public:
    explicit KeyPresser(MathFieldController& field) : _field(field) {}

    // Space-separated key names, for example "1 div 3".
    void press(const QString& names) {
        for (const QString& name : names.split(u' ', Qt::SkipEmptyParts)) {
            const CalcKey* key = findKey(_field.page(), name);
            ASSERT_NE(key, nullptr) << "no key " << name.toStdString() << " on this page";
            _pressed.insert({_field.page(), name});
            _field.pressKey(*key);
        }
    }

    const std::set<std::pair<KeyPage, QString>>& pressed() const { return _pressed; }

private:
    MathFieldController& _field;
    std::set<std::pair<KeyPage, QString>> _pressed;
};

// The texts around the slots of each template: before the first, between, after the last.
inline QStringList templateParts(PieceKind kind) {
    switch (kind) {
    case PieceKind::text:
        return {};
    case PieceKind::fraction:
        return {u"\\frac{"_s, u"}{"_s, u"}"_s};
    case PieceKind::power:
        return {u"^{"_s, u"}"_s};
    case PieceKind::squareRoot:
        return {u"\\sqrt{"_s, u"}"_s};
    case PieceKind::nthRoot:
        return {u"\\sqrt["_s, u"]{"_s, u"}"_s};
    case PieceKind::log:
        return {u"\\log_{"_s, u"}("_s, u")"_s};
    }
    return {};
}

// The field's TeX text with "|" where the cursor stands (an empty slot holding the
// cursor shows only the "|").
inline void appendWithCursor(const MathFieldController& field, const MathRow& row, QString& out,
                             bool slot) {
    const bool cursorHere = &field.cursorRow() == &row;
    if (slot && row.pieces.empty() && !cursorHere) {
        out += u"\\Box"_s;
        return;
    }
    for (int i = 0; i <= row.size(); ++i) {
        if (cursorHere && field.cursorIndex() == i) out += u'|';
        if (i == row.size()) break;
        const MathPiece& p = row.at(i);
        if (p.kind == PieceKind::text) {
            out += p.text;
            continue;
        }
        const QStringList parts = templateParts(p.kind);
        out += parts[0];
        for (int k = 0; k < p.slotCount(); ++k) {
            appendWithCursor(field, p.slot(k), out, true);
            out += parts[k + 1];
        }
    }
}

inline QString withCursor(const MathFieldController& field) {
    QString out;
    appendWithCursor(field, field.root(), out, false);
    return out;
}

} // namespace ombrel::test
