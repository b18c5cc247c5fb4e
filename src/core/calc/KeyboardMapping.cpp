// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/KeyboardMapping.h"

#include <Qt>

namespace ombrel {

using namespace Qt::StringLiterals;

namespace {

// Maps a computer keyboard event to an on-screen key. keyForTyped first settles editing and dead
// keys by their Qt code, then searches the key rows of both pages for one whose typed texts
// include the event's text.
bool reaches(const CalcKey& key, const QString& text) {
    for (const QString& t : key.typed)
        if (t.compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The first match in row order wins. The pointer refers into the rows keyRows returns.
const CalcKey* firstReaching(KeyPage page, const QString& text, bool lettersOnly) {
    for (const KeyRow& row : keyRows(page))
        for (const CalcKey& key : row)
            if ((!lettersOnly || key.action == KeyAction::letter) && reaches(key, text))
                return &key;
    return nullptr;
}

// The name must exist on the calculator page: a null key would still count as a match, and
// MathFieldController::typeKey dereferences it.
std::optional<TypedKey> calculatorKey(QStringView name) {
    return TypedKey{findKey(KeyPage::calculator, name), {}};
}

} // namespace

std::optional<TypedKey> keyForTyped(int qtKey, const QString& text) {
    switch (qtKey) {
    case Qt::Key_Backspace:
        return calculatorKey(u"del");
    case Qt::Key_Right:
    case Qt::Key_Down:
        return calculatorKey(u"next");
    case Qt::Key_Left:
    case Qt::Key_Up:
        return calculatorKey(u"prev");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return calculatorKey(u"enter");
    default:
        break;
    }
    // Qt reports a dead key by its code with no text; other toolkits say "Dead", which
    // the text search below catches.
    if (qtKey >= Qt::Key_Dead_Grave && qtKey <= Qt::Key_Dead_Longsolidusoverlay)
        return calculatorKey(u"pow");
    if (text.isEmpty()) return std::nullopt;

    // Letter keys come first and keep the typed case, so "A" reaches the key "a" but inserts "A".
    if (const CalcKey* key = firstReaching(KeyPage::letters, text, true))
        return TypedKey{key, text};
    if (const CalcKey* key = firstReaching(KeyPage::calculator, text, false))
        return TypedKey{key, {}};
    // Letter keys were already tried, so this can only find the page's other keys.
    if (const CalcKey* key = firstReaching(KeyPage::letters, text, false)) return TypedKey{key, {}};
    return std::nullopt;
}

} // namespace ombrel
