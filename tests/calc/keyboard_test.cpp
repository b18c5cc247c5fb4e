// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalcTestSupport.h"

#include "core/calc/KeyboardMapping.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using namespace Qt::StringLiterals;

namespace {

// Types each character as the key event a keyboard sends for it: the Qt key code of
// the upper-case character and the character as text.
void typeChars(MathFieldController& field, const QString& chars) {
    // For "a" this sends code 0x41, which is Qt::Key_A, with the text "a"; for "A" the same code
    // with the text "A". No event is sent for the shift key itself, so the case can come from the
    // text alone.
    for (QChar c : chars)
        EXPECT_TRUE(field.typeKey(c.toUpper().unicode(), QString(c)))
            << "ignored: " << QString(c).toStdString();
}

struct TypedCase {
    const char16_t* typed;
    const char16_t* keys; // the on-screen keys that give the same text
};

// Must stay in the namespace of TypedCase for GoogleTest to find it and name failing rows by their
// typed text.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.typed).toStdString();
}

class TypedCharacters : public ::testing::TestWithParam<TypedCase> {};

// The expected text is not written down but made by pressing the on-screen keys in a second field,
// so this proves that the two ways agree, not what either one gives.
TEST_P(TypedCharacters, GiveTheSameTextAsTheOnScreenKeys) {
    MathFieldController typedField;
    typeChars(typedField, QString::fromUtf16(GetParam().typed));
    MathFieldController pressedField;
    KeyPresser(pressedField).press(QString::fromUtf16(GetParam().keys));
    EXPECT_EQ(withCursor(typedField), withCursor(pressedField));
    // Two empty fields would also compare equal; this rules that out.
    EXPECT_FALSE(typedField.value().isEmpty());
}

// On screen, "2E3" needs layout and shift before the letter and both again after it, while typing
// needs neither. The comparison covers text and cursor, not the page or shift state the two fields
// end in.
const TypedCase typedCases[] = {
    {u"1/3", u"1 div 3"},
    {u"(1+2)/3", u"lparen 1 plus 2 rparen div 3"},
    {u"1,5+2.5", u"1 dot 5 plus 2 dot 5"},
    {u"7-2*3", u"7 minus 2 times 3"},
    {u"50%", u"5 0 percent"},
    {u"2^10", u"2 pow 1 0"},
    {u"(4)!", u"lparen 4 rparen fact"},
    {u"0123456789", u"0 1 2 3 4 5 6 7 8 9"},
    {u"~@#$&?'_", u"layout sym_tilde sym_at sym_hash sym_dollar sym_amp sym_question sym_quote "
                  u"sym_underscore"},
    {u"aBc", u"layout a shift b shift c"},
    {u"QWERTYuiop", u"layout shift q w e r t y shift u i o p"},
    {u"e", u"layout e"},
    {u"2E3", u"2 layout shift e shift layout 3"},
    {u"zxcvbnmasdfghjkl", u"layout z x c v b n m a s d f g h j k l"},
};

INSTANTIATE_TEST_SUITE_P(Keyboard, TypedCharacters, ::testing::ValuesIn(typedCases));

// Pins the text itself, which the comparison with the on-screen keys would not notice if both
// changed together.
TEST(Keyboard, OneSlashThreeOpensAFraction) {
    MathFieldController field;
    typeChars(field, u"1/3"_s);
    EXPECT_EQ(field.value(), u"\\frac{1}{3}"_s);
}

TEST(Keyboard, DeadKeysActAsThePowerKey) {
    MathFieldController field;
    typeChars(field, u"2"_s);
    // One of two forms a dead key can arrive in: an unknown key code with the text "Dead". The
    // other, Qt's own code with no text, is tried below on a fresh field.
    EXPECT_TRUE(field.typeKey(Qt::Key_unknown, u"Dead"_s));
    // The 3 lands in the exponent because the power key opened a slot after the base 2.
    typeChars(field, u"3"_s);
    EXPECT_EQ(field.value(), u"2^{3}"_s);

    MathFieldController qtField;
    typeChars(qtField, u"2"_s);
    EXPECT_TRUE(qtField.typeKey(Qt::Key_Dead_Circumflex, QString()));
    typeChars(qtField, u"3"_s);
    EXPECT_EQ(qtField.value(), u"2^{3}"_s);
}

TEST(Keyboard, ArrowsAndBackspaceMoveAndDelete) {
    MathFieldController field;
    typeChars(field, u"12"_s);
    // Left puts the cursor between 1 and 2, Backspace removes the 1, and Right passes the 2.
    // Typing 3 then makes 23, which the "/" takes as its numerator.
    EXPECT_TRUE(field.typeKey(Qt::Key_Left, QString()));
    EXPECT_TRUE(field.typeKey(Qt::Key_Backspace, u"\b"_s));
    EXPECT_TRUE(field.typeKey(Qt::Key_Right, QString()));
    typeChars(field, u"3/4"_s);
    EXPECT_EQ(withCursor(field), u"\\frac{23}{4|}"_s);
    // Up steps like "previous": the first goes in front of the 4, the second into the numerator
    // behind 23. Down steps forward again.
    EXPECT_TRUE(field.typeKey(Qt::Key_Up, QString()));
    EXPECT_TRUE(field.typeKey(Qt::Key_Up, QString()));
    EXPECT_EQ(withCursor(field), u"\\frac{23|}{4}"_s);
    EXPECT_TRUE(field.typeKey(Qt::Key_Down, QString()));
    EXPECT_EQ(withCursor(field), u"\\frac{23}{|4}"_s);
}

TEST(Keyboard, EnterAndKeypadEnterSubmit) {
    MathFieldController field;
    QSignalSpy submitted(&field, &MathFieldController::submitted);
    typeChars(field, u"6*7"_s);
    // Return is the main key and Enter the one on the keypad. The second submit gives the same
    // text, so the first one did not empty the field.
    EXPECT_TRUE(field.typeKey(Qt::Key_Return, u"\r"_s));
    EXPECT_TRUE(field.typeKey(Qt::Key_Enter, u"\r"_s));
    ASSERT_EQ(submitted.count(), 2);
    EXPECT_EQ(submitted.at(0).at(0).toString(), u"6×7"_s);
    EXPECT_EQ(submitted.at(1).at(0).toString(), u"6×7"_s);
}

TEST(Keyboard, TypedLettersKeepTheirCaseWhateverTheShiftKey) {
    MathFieldController field;
    // The on-screen shift is on here, yet the typed "a" has to stay lower case.
    KeyPresser(field).press(u"layout shift"_s);
    typeChars(field, u"aB"_s);
    EXPECT_EQ(field.value(), u"aB"_s);
}

// A false return tells the caller that the field did not use the key. Escape and Delete are among
// them, which leaves the calculator page free to clear the field with them.
TEST(Keyboard, OtherKeysAreIgnored) {
    const struct {
        int key;
        QString text;
    } ignored[] = {
        {Qt::Key_Equal, u"="_s},      {Qt::Key_BracketLeft, u"["_s}, {Qt::Key_BraceLeft, u"{"_s},
        {Qt::Key_Backslash, u"\\"_s}, {Qt::Key_Space, u" "_s},       {Qt::Key_Tab, u"\t"_s},
        {Qt::Key_Delete, QString()},  {Qt::Key_Escape, u"\x1b"_s},   {Qt::Key_Shift, QString()},
        {Qt::Key_Home, QString()},    {Qt::Key_A, u"ab"_s},          {Qt::Key_unknown, u"é"_s},
        {Qt::Key_Colon, u":"_s},      {Qt::Key_Less, u"<"_s},
    };
    MathFieldController field;
    typeChars(field, u"1"_s);
    // Created after the "1" was typed, so that the count starts at zero.
    QSignalSpy changed(&field, &MathFieldController::changed);
    for (const auto& k : ignored) {
        EXPECT_FALSE(field.typeKey(k.key, k.text)) << k.text.toStdString();
        EXPECT_FALSE(keyForTyped(k.key, k.text).has_value());
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(field.value(), u"1"_s);
}

TEST(Keyboard, SearchOrderPrefersLettersThenTheCalculatorPage) {
    // Several of these characters could be served by a key on either page; the rows fix which one
    // wins.
    const struct {
        QString typed;
        KeyPage page;
        const char16_t* key;
    } order[] = {
        {u"e"_s, KeyPage::letters, u"e"}, // the letter, not the {e} constant
        {u"E"_s, KeyPage::letters, u"e"},
        {u","_s, KeyPage::calculator, u"dot"},   // not the letter page's ","
        {u"*"_s, KeyPage::calculator, u"times"}, // not "\ast"
        {u"^"_s, KeyPage::calculator, u"pow"},   // not "\wedge"
        {u"/"_s, KeyPage::calculator, u"div"},   // not the letter page's "/"
        {u"%"_s, KeyPage::calculator, u"percent"},
        {u"!"_s, KeyPage::calculator, u"fact"},
        {u"("_s, KeyPage::calculator, u"lparen"},
        {u"~"_s, KeyPage::letters, u"sym_tilde"},
    };
    for (const auto& o : order) {
        // Key code 0 leaves the text alone to decide.
        const std::optional<TypedKey> typed = keyForTyped(0, o.typed);
        ASSERT_TRUE(typed.has_value()) << o.typed.toStdString();
        // Compares pointers, so it has to be the very entry of that page's key table; a key of the
        // other page with the same name or label would fail.
        EXPECT_EQ(typed->key, findKey(o.page, QStringView(o.key))) << o.typed.toStdString();
    }
}

} // namespace
