// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalcTestSupport.h"

#include "core/calc/ResultLine.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using namespace Qt::StringLiterals;

namespace {

// Plays named key presses into a math field and checks the TeX text, the result line, the cursor
// place and the signals that come out. The table rows go through a KeyPresser into a fresh
// MathFieldController, so no row depends on another; the text is read back with value() or
// withCursor() and evaluated by resultLine(). The first test also gathers the (page, key name)
// pairs it pressed and compares them with keyRows(), so a key without a sequence makes it fail.
// The remaining tests look at signal counts, at what clear() and submitting leave alone, and at
// the key tables themselves.
struct KeyCase {
    const char16_t* keys; // key names, pressed on the page the field shows
    // A slot with nothing in it reads as \Box here: "1 2 div" gives \frac{12}{\Box}, which then
    // evaluates to "Invalid input".
    const char16_t* value;
    const char16_t* result;
};

// Between them these sequences press every key of both pages.
const KeyCase keyCases[] = {
    // Calculator page.
    {u"1 div 3", u"\\frac{1}{3}", u"0.33333333333333"},
    {u"2 pow2", u"2^{2}", u"4"},
    {u"2 pow 1 0", u"2^{10}", u"1024"},
    {u"lparen 1 plus 2 rparen div 3", u"\\frac{(1+2)}{3}", u"1"},
    {u"sin 3 0 deg rparen div 2", u"\\frac{\\sin(30°)}{2}", u"0.25"},
    {u"1 div 3 prev prev prev del", u"", u""},
    {u"pi", u"{\\pi}", u"3.14159265358979"},
    {u"euler", u"{e}", u"2.71828182845905"},
    {u"frac 1 next 4", u"\\frac{1}{4}", u"0.25"},
    {u"7 plus frac", u"7+\\frac{\\Box}{\\Box}", u"Invalid input"},
    {u"1 2 div", u"\\frac{12}{\\Box}", u"Invalid input"},
    {u"sqrt 1 6", u"\\sqrt{16}", u"4"},
    {u"nroot 3 next 2 7", u"\\sqrt[3]{27}", u"3"},
    {u"log 2 next 8", u"\\log_{2}(8)", u"3"},
    {u"cos 6 0 deg rparen", u"\\cos(60°)", u"0.5"},
    {u"tan 4 5 deg rparen", u"\\tan(45°)", u"1"},
    {u"asin 1 rparen", u"\\sin^{-1}(1)", u"1.5707963267949"},
    {u"acos 1 rparen", u"\\cos^{-1}(1)", u"0"},
    {u"atan 1 rparen", u"\\tan^{-1}(1)", u"0.78539816339745"},
    {u"9 8 dot 6 fahrenheit", u"98.6°F", u"37°C"},
    {u"1 0 0 celsius", u"100°C", u"212°F"},
    {u"7 minus 8 times 9", u"7-8×9", u"-65"},
    {u"4 5 6 dot 5 percent", u"456.5\\%", u"4.565"},
    {u"3 fact", u"3!", u"6"},
    {u"1 plus 1 enter", u"1+1", u"2"},
    {u"minus 5", u"-5", u"-5"},
    {u"lparen minus 2 rparen pow 2", u"(-2)^{2}", u"4"},
    {u"1 div 0", u"\\frac{1}{0}", u"Infinity"},
    {u"sqrt minus 1", u"\\sqrt{-1}", u"NaN"},
    {u"3 plus times 2", u"3+×2", u"Invalid input"},
    {u"5 celsius plus 3", u"5°C+3", u"Invalid input"},
    {u"1 0 pow 2 1", u"10^{21}", u"1e+21"},

    // Letter page.
    {u"layout shift a b shift c", u"ABc", u"Invalid input"},
    {u"layout sym_caret", u"\\wedge", u"Invalid input"},
    {u"layout sym_tilde sym_exclam sym_at sym_hash sym_dollar sym_percent sym_caret sym_amp "
     u"sym_ast sym_question",
     u"\\sim!@\\#\\$\\%\\wedge\\&\\ast?", u"Invalid input"},
    {u"layout q w e r t y u i o p", u"qwertyuiop", u"Invalid input"},
    {u"layout a s d f g h j k l sym_quote", u"asdfghjkl'", u"Invalid input"},
    {u"layout shift z x c v b n m shift sym_comma sym_underscore", u"ZXCVBNM,\\_",
     u"Invalid input"},
    {u"layout 1 slash 3", u"1/3", u"Invalid input"},
    {u"layout lparen 7 plus 8 rparen times 9 minus 4 5 6 dot 0 percent", u"(7+8)×9-456.0\\%",
     u"130.44"},
    {u"layout 2 times pi plus euler minus 4 fact", u"2×{\\pi}+{e}-4!", u"-14.9985328643614"},
    {u"layout 1 2 prev del next 3", u"23", u"23"},
    {u"layout 4 2 enter", u"42", u"42"},
    {u"layout layout 1 div 2", u"\\frac{1}{2}", u"0.5"},
    {u"layout 5 sym_percent", u"5\\%", u"0.05"},
    {u"layout 3 sym_exclam", u"3!", u"6"},
};

TEST(KeySequences, KeysGiveTheirTeXTextAndResult) {
    // Page and name are kept together because some names, such as "layout" and "lparen", exist on
    // both pages; a press on one page must not count for the other.
    std::set<std::pair<KeyPage, QString>> pressed;
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(QString::fromUtf16(c.keys).toStdString());
        MathFieldController field;
        KeyPresser presser(field);
        presser.press(QString::fromUtf16(c.keys));
        EXPECT_EQ(field.value(), QString::fromUtf16(c.value));
        // Evaluates the text the field really holds, not c.value, so a wrong text can show up in
        // both checks of a row.
        EXPECT_EQ(resultLine(field.value(), resultTexts()),
                  QString::fromUtf16(c.result));
        pressed.insert(presser.pressed().begin(), presser.pressed().end());
    }
    // Runs after the whole table. A key added to either page fails here until some sequence
    // presses it, and EXPECT rather than ASSERT lets one run list every missing key.
    for (KeyPage page : {KeyPage::calculator, KeyPage::letters})
        for (const KeyRow& row : keyRows(page))
            for (const CalcKey& key : row)
                EXPECT_TRUE(pressed.count({page, key.name}))
                    << "no sequence presses " << key.name.toStdString() << " on page " << int(page);
}

struct CursorCase {
    const char16_t* keys;
    const char16_t* withCursor; // the value with "|" at the cursor
};

// GoogleTest finds this overload through the namespace of CursorCase, so it has to stay beside the
// struct; failing parameters are then shown as key names.
void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.keys).toStdString();
}

class CursorTest : public ::testing::TestWithParam<CursorCase> {};

// Content and cursor are compared as one string, so a right text with the cursor in the wrong slot
// still fails.
TEST_P(CursorTest, KeysLeaveContentAndCursor) {
    MathFieldController field;
    // The KeyPresser is a temporary that ends with this statement; the text, cursor and page to
    // check live in the field. An empty key string is a valid row and leaves "|".
    KeyPresser(field).press(QString::fromUtf16(GetParam().keys));
    EXPECT_EQ(withCursor(field), QString::fromUtf16(GetParam().withCursor));
}

// Example of the numerator rule: in "3 plus 1 2 dot 5 div" the operand before the cursor is 12.5,
// so it moves into the fraction and 3+ stays outside, with the cursor in the denominator. Without
// an operand, as after "7 plus", the numerator stays empty and takes the cursor. After "3 fact"
// just the "!" moves, giving 3\frac{!}{|}.
const CursorCase cursorCases[] = {
    {u"", u"|"},

    // The fraction's numerator: whatever operand stands before the cursor.
    {u"1 div", u"\\frac{1}{|}"},
    {u"frac", u"\\frac{|}{\\Box}"},
    {u"7 plus div", u"7+\\frac{|}{\\Box}"},
    {u"7 minus div", u"7-\\frac{|}{\\Box}"},
    {u"7 times div", u"7×\\frac{|}{\\Box}"},
    {u"sin div", u"\\sin(\\frac{|}{\\Box}"},
    {u"lparen div", u"(\\frac{|}{\\Box}"},
    {u"3 plus 1 2 dot 5 div", u"3+\\frac{12.5}{|}"},
    {u"2 lparen 1 plus 2 rparen div", u"2\\frac{(1+2)}{|}"},
    {u"lparen 1 plus lparen 2 rparen rparen div", u"\\frac{(1+(2))}{|}"},
    {u"2 times cos 0 rparen div", u"2×\\frac{\\cos(0)}{|}"},
    {u"1 plus 2 rparen div", u"1+2\\frac{)}{|}"},
    {u"1 2 pow2 div", u"\\frac{12^{2}}{|}"},
    {u"lparen 1 rparen pow 3 next div", u"\\frac{(1)^{3}}{|}"},
    {u"pi div", u"\\frac{{\\pi}}{|}"},
    {u"3 fact div", u"3\\frac{!}{|}"},
    {u"sqrt 4 next div", u"\\frac{\\sqrt{4}}{|}"},
    {u"1 div 2 next div", u"\\frac{\\frac{1}{2}}{|}"},
    {u"sqrt 1 div", u"\\sqrt{\\frac{1}{|}}"},
    {u"layout 1 0 x layout div", u"10\\frac{x}{|}"},

    // Powers: none at the start of a slot or beside another power.
    {u"pow2", u"|"},
    {u"pow", u"|"},
    {u"2 pow2 pow2", u"2^{2}|"},
    {u"2 pow2 pow", u"2^{2}|"},
    {u"2 pow2 prev prev pow", u"2^{|2}"},
    {u"2 pow2 prev prev prev pow2", u"2|^{2}"},
    {u"sqrt pow", u"\\sqrt{|}"},
    {u"2 pow 3", u"2^{3|}"},
    {u"2 pow 3 next 4", u"2^{3}4|"},

    // Templates open with the cursor in their first slot.
    {u"sqrt", u"\\sqrt{|}"},
    {u"nroot", u"\\sqrt[|]{\\Box}"},
    {u"log", u"\\log_{|}(\\Box)"},

    // Previous and next enter and leave slots and stop at the field's ends.
    {u"prev", u"|"},
    {u"next", u"|"},
    {u"1 next", u"1|"},
    {u"1 plus 2 prev prev", u"1|+2"},
    {u"1 div 2 next", u"\\frac{1}{2}|"},
    {u"1 div 2 prev prev", u"\\frac{1|}{2}"},
    {u"1 div 2 prev prev prev prev", u"|\\frac{1}{2}"},
    {u"1 div 2 prev prev prev prev next", u"\\frac{|1}{2}"},
    {u"1 div 2 next prev", u"\\frac{1}{2|}"},
    {u"log 2 next 8 next", u"\\log_{2}(8)|"},
    {u"nroot 3 next", u"\\sqrt[3]{|}"},
    {u"sqrt sqrt next next", u"\\sqrt{\\sqrt{\\Box}}|"},

    // Delete: the piece before the cursor, a whole template at the start of its first
    // slot; at the start of a later slot it steps back into the slot before.
    {u"del", u"|"},
    {u"1 2 del", u"1|"},
    {u"1 2 prev del", u"|2"},
    {u"sqrt 4 next del", u"|"},
    {u"2 pow2 del", u"2|"},
    {u"1 div 2 del", u"\\frac{1}{|}"},
    {u"1 div 2 prev del", u"\\frac{1|}{2}"},
    {u"1 div del", u"\\frac{1|}{\\Box}"},
    {u"1 div del del", u"\\frac{|}{\\Box}"},
    {u"1 div del del del", u"|"},
    {u"5 plus 1 div prev prev del", u"5+|"},
    {u"lparen sqrt 9 prev del", u"(|"},
    {u"log del", u"|"},
};

INSTANTIATE_TEST_SUITE_P(Editing, CursorTest, ::testing::ValuesIn(cursorCases));

// The expected counts are running totals, so a press added in the middle shifts the numbers after
// it.
TEST(MathFieldController, ReportsEachChangeOnce) {
    MathFieldController field;
    // The spy has to be connected before the first press, or that change would be missing from the
    // totals.
    QSignalSpy changed(&field, &MathFieldController::changed);
    KeyPresser keys(field);

    keys.press(u"1"_s);
    EXPECT_EQ(changed.count(), 1);
    keys.press(u"prev"_s); // cursor only
    EXPECT_EQ(changed.count(), 2);
    keys.press(u"layout shift"_s); // page, then shift
    EXPECT_EQ(changed.count(), 4);
    // Two more changes, and the field is back on the calculator page with shift off, where pow2
    // and pow can be pressed next.
    keys.press(u"shift layout"_s);
    EXPECT_EQ(changed.count(), 6);
    // The cursor has stood before the 1 since the earlier "prev", which is why none of these four
    // presses has anything to act on.
    keys.press(u"prev pow2 pow del"_s); // nothing to move to, no base, nothing to delete
    EXPECT_EQ(changed.count(), 6);
    field.clear();
    EXPECT_EQ(changed.count(), 7);
    EXPECT_EQ(field.value(), QString());
    field.clear(); // a clear is reported even on an empty field
    EXPECT_EQ(changed.count(), 8);
}

// Page and shift belong to the keyboard rather than to the input, so they outlive a clear.
TEST(MathFieldController, ClearEmptiesAndKeepsPageAndShift) {
    MathFieldController field;
    // Layout and shift both leave their starting state here; otherwise the checks after clear()
    // could not tell "kept" from "reset".
    KeyPresser(field).press(u"sqrt 2 layout shift"_s);
    field.clear();
    EXPECT_EQ(withCursor(field), u"|"_s);
    EXPECT_EQ(resultLine(field.value(), resultTexts()), QString());
    EXPECT_EQ(field.page(), KeyPage::letters);
    EXPECT_TRUE(field.shifted());
}

TEST(MathFieldController, SubmitHandsOverTheValueAndChangesNothing) {
    MathFieldController field;
    QSignalSpy submitted(&field, &MathFieldController::submitted);
    QSignalSpy changed(&field, &MathFieldController::changed);
    // The first enter leaves the cursor in the denominator, so the letter typed after it lands
    // beside the 3 and the second enter hands over \frac{1}{3a}.
    KeyPresser(field).press(u"1 div 3 enter layout a enter"_s);
    // ASSERT, because the lines below index into the spy and need both entries to exist.
    ASSERT_EQ(submitted.count(), 2);
    EXPECT_EQ(submitted.at(0).at(0).toString(), u"\\frac{1}{3}"_s);
    EXPECT_EQ(submitted.at(1).at(0).toString(), u"\\frac{1}{3a}"_s);
    EXPECT_EQ(changed.count(), 5); // 1, div, 3, layout, a
}

TEST(CalcKeys, ShiftShowsUpperCaseOnLetterKeysOnly) {
    const CalcKey* q = findKey(KeyPage::letters, u"q");
    const CalcKey* pi = findKey(KeyPage::letters, u"pi");
    // Stops the test on a missing key, since both pointers are dereferenced below.
    ASSERT_TRUE(q && pi);
    EXPECT_EQ(q->labelFor(true), u"Q"_s);
    EXPECT_EQ(q->labelFor(false), u"q"_s);
    EXPECT_EQ(pi->labelFor(true), u"π"_s);
    // The layout key is labelled with the page it leads to: "abc" on the calculator page, "f(x)"
    // on the letter page.
    EXPECT_EQ(findKey(KeyPage::calculator, u"layout")->label, u"abc"_s);
    EXPECT_EQ(findKey(KeyPage::letters, u"layout")->label, u"f(x)"_s);
    // findKey gives a null pointer for a name the page lacks. "div" opens a fraction and "slash"
    // puts in a plain "/", and the two sit on different pages.
    EXPECT_EQ(findKey(KeyPage::letters, u"div"), nullptr);
    EXPECT_EQ(findKey(KeyPage::calculator, u"slash"), nullptr);
}

TEST(CalcKeys, NamesAreUniqueWithinAPage) {
    for (KeyPage page : {KeyPage::calculator, KeyPage::letters}) {
        // A new set for each page: the same name on both pages is allowed, but within one page
        // findKey(page, name) could not tell two keys apart.
        std::set<QString> names;
        for (const KeyRow& row : keyRows(page))
            for (const CalcKey& key : row)
                EXPECT_TRUE(names.insert(key.name).second) << key.name.toStdString();
    }
}

} // namespace
