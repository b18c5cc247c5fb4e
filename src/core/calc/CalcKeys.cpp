// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/CalcKeys.h"

namespace ombrel {

using namespace Qt::StringLiterals;

namespace {

// Builds the key tables of a calculator keypad with two pages, one for functions and one for
// letters. Small factories make single keys: textKey() and digitKey() set a text and leave the
// action at its default, while actionKey() sets an action and leaves the text. The page builders
// line the keys up in rows, and both pages end in the same editing and number rows. keyRows()
// keeps the finished pages, and findKey() searches them by name.
CalcKey textKey(const char* name, const QString& text, const QString& label,
                QStringList typed = {}) {
    CalcKey k;
    k.name = QString::fromUtf8(name);
    k.text = text;
    k.label = label;
    k.typed = std::move(typed);
    return k;
}

// With labelIsTeX set the label is TeX source, such as "\sqrt{\Box}", and not characters to show
// as they are.
CalcKey actionKey(const char* name, KeyAction action, const QString& label, bool labelIsTeX = false,
                  QStringList typed = {}) {
    CalcKey k;
    k.name = QString::fromUtf8(name);
    k.action = action;
    k.label = label;
    k.labelIsTeX = labelIsTeX;
    k.typed = std::move(typed);
    return k;
}

// One character serves as name, text, label and typed form. The letters passed in are lower case,
// and labelFor() makes the upper case when shift is on.
CalcKey letterKey(char c) {
    const QString s(QChar::fromLatin1(c));
    CalcKey k;
    k.name = s;
    k.action = KeyAction::letter;
    k.text = s;
    k.label = s;
    k.typed = {s};
    return k;
}

// The string must end in a zero character, which stops the loop; the keys keep its order.
KeyRow letterRow(const char* letters) {
    KeyRow row;
    for (const char* c = letters; *c; ++c)
        row.push_back(letterKey(*c));
    return row;
}

// Differs from letterKey() only in leaving the action at its default, so shift does not change the
// label.
CalcKey digitKey(char c) {
    const QString s(QChar::fromLatin1(c));
    CalcKey k;
    k.name = s;
    k.text = s;
    k.label = s;
    k.typed = {s};
    return k;
}

// Cursor and editing keys: the same on both pages except for the layout key's label.
KeyRow editingRow(const QString& layoutLabel) {
    return {textKey("lparen", u"("_s, u"("_s, {u"("_s}),
            textKey("rparen", u")"_s, u")"_s, {u")"_s}),
            actionKey("prev", KeyAction::previous, u"←"_s),
            actionKey("next", KeyAction::next, u"→"_s),
            actionKey("del", KeyAction::deletePiece, u"⌫"_s),
            actionKey("layout", KeyAction::layout, layoutLabel)};
}

// Digits and arithmetic, the lower five rows of both pages; the letter page has a
// plain "/" where the calculator page has its fraction-making "÷".
std::vector<KeyRow> numberRows(KeyPage page) {
    // Both variants show a division sign, but only the calculator page's key starts a fraction and
    // lists "/" as its typed form.
    CalcKey divide = page == KeyPage::calculator
                         ? actionKey("div", KeyAction::fraction, u"÷"_s, false, {u"/"_s})
                         : textKey("slash", u"/"_s, u"/"_s);
    CalcKey enter = actionKey("enter", KeyAction::submit, u"⏎"_s);
    enter.width = 2;
    // Text and label can differ. The minus key carries the ASCII "-" but shows the longer sign,
    // and percent carries "\%" because a bare percent sign starts a comment in TeX. The dot key
    // lists the comma as a typed form too.
    return {
        {digitKey('7'), digitKey('8'), digitKey('9'), textKey("plus", u"+"_s, u"+"_s, {u"+"_s})},
        {digitKey('4'), digitKey('5'), digitKey('6'), textKey("minus", u"-"_s, u"−"_s, {u"-"_s})},
        {digitKey('1'), digitKey('2'), digitKey('3'), textKey("times", u"×"_s, u"×"_s, {u"*"_s})},
        {textKey("dot", u"."_s, u"."_s, {u"."_s, u","_s}), digitKey('0'),
         textKey("percent", u"\\%"_s, u"%"_s, {u"%"_s}), divide},
        {textKey("pi", u"{\\pi}"_s, u"π"_s), textKey("euler", u"{e}"_s, u"e"_s),
         textKey("fact", u"!"_s, u"n!"_s, {u"!"_s}), enter},
    };
}

std::vector<KeyRow> calculatorPage() {
    // Rows differ in length: 5, 6, 4 and 6 keys here, then 4 in each number row, so a layout
    // cannot count on fixed columns. The texts from sin to atan open a bracket and do not close
    // it.
    std::vector<KeyRow> rows = {
        {actionKey("frac", KeyAction::fraction, u"\\frac{\\Box}{\\Box}"_s, true),
         actionKey("pow2", KeyAction::powerTwo, u"\\Box^2"_s, true),
         actionKey("pow", KeyAction::power, u"\\Box^{\\Box}"_s, true, {u"^"_s, u"Dead"_s}),
         actionKey("sqrt", KeyAction::squareRoot, u"\\sqrt{\\Box}"_s, true),
         actionKey("nroot", KeyAction::nthRoot, u"\\sqrt[\\Box]{\\Box}"_s, true)},
        {textKey("deg", u"°"_s, u"∠ °"_s), textKey("sin", u"\\sin("_s, u"sin"_s),
         textKey("cos", u"\\cos("_s, u"cos"_s), textKey("tan", u"\\tan("_s, u"tan"_s),
         textKey("fahrenheit", u"°F"_s, u"°F"_s), textKey("celsius", u"°C"_s, u"°C"_s)},
        {textKey("asin", u"\\sin^{-1}("_s, u"sin⁻¹"_s),
         textKey("acos", u"\\cos^{-1}("_s, u"cos⁻¹"_s),
         textKey("atan", u"\\tan^{-1}("_s, u"tan⁻¹"_s),
         actionKey("log", KeyAction::log, u"\\log_{\\Box}(\\Box)"_s, true)},
        editingRow(u"abc"_s),
    };
    // The returned vector lives until the loop ends, so its rows can be moved out instead of
    // copied.
    for (KeyRow& row : numberRows(KeyPage::calculator))
        rows.push_back(std::move(row));
    return rows;
}

std::vector<KeyRow> lettersPage() {
    KeyRow row3 = letterRow("asdfghjkl");
    row3.push_back(textKey("sym_quote", u"'"_s, u"'"_s, {u"'"_s}));
    // A row that mixes letters with other keys is put together in steps, since letterRow() makes
    // letter keys only.
    KeyRow row4 = {actionKey("shift", KeyAction::shift, u"⇧"_s)};
    for (CalcKey& k : letterRow("zxcvbnm"))
        row4.push_back(std::move(k));
    row4.push_back(textKey("sym_comma", u","_s, u","_s));
    row4.push_back(textKey("sym_underscore", u"\\_"_s, u"_"_s, {u"_"_s}));
    // The keys for "!", "%" and "*" list no typed form here. The number rows of the same page
    // already list these characters, for fact, percent and times.
    std::vector<KeyRow> rows = {
        {textKey("sym_tilde", u"\\sim"_s, u"~"_s, {u"~"_s}), textKey("sym_exclam", u"!"_s, u"!"_s),
         textKey("sym_at", u"@"_s, u"@"_s, {u"@"_s}),
         textKey("sym_hash", u"\\#"_s, u"#"_s, {u"#"_s}),
         textKey("sym_dollar", u"\\$"_s, u"$"_s, {u"$"_s}),
         textKey("sym_percent", u"\\%"_s, u"%"_s), textKey("sym_caret", u"\\wedge"_s, u"^"_s),
         textKey("sym_amp", u"\\&"_s, u"&"_s, {u"&"_s}), textKey("sym_ast", u"\\ast"_s, u"*"_s),
         textKey("sym_question", u"?"_s, u"?"_s, {u"?"_s})},
        letterRow("qwertyuiop"),
        std::move(row3),
        std::move(row4),
        editingRow(u"f(x)"_s),
    };
    for (KeyRow& row : numberRows(KeyPage::letters))
        rows.push_back(std::move(row));
    return rows;
}

} // namespace

// Shift affects letter keys only, and only what they show; the key's text stays lower case.
QString CalcKey::labelFor(bool shifted) const {
    return action == KeyAction::letter && shifted ? label.toUpper() : label;
}

const std::vector<KeyRow>& keyRows(KeyPage page) {
    // Both pages are built on the first call, whichever is asked for, and never change afterwards.
    // References and pointers into them therefore stay valid while the program runs.
    static const std::vector<KeyRow> calculator = calculatorPage();
    static const std::vector<KeyRow> letters = lettersPage();
    return page == KeyPage::calculator ? calculator : letters;
}

// Gives the first key of that name, or null when the page has none. Names must therefore be unique
// within a page: "euler" cannot be called "e", which is a letter key. Both pages have a key "7",
// but they are separate objects.
const CalcKey* findKey(KeyPage page, QStringView name) {
    for (const KeyRow& row : keyRows(page))
        for (const CalcKey& key : row)
            if (key.name == name) return &key;
    return nullptr;
}

} // namespace ombrel
