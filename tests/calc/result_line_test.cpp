// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/ResultLine.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ombrel;

namespace {

struct ResultCase {
    const char16_t* fieldText;
    const char16_t* resultLine;
};

void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << QString::fromUtf16(c.fieldText).toStdString();
}

class ResultLineTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultLineTest, FieldTextGivesResultLine) {
    const ResultCase c = GetParam();
    EXPECT_EQ(resultLine(QStringView(c.fieldText), resultTexts()),
              QString::fromUtf16(c.resultLine))
        << QString::fromUtf16(c.fieldText).toStdString();
}

// The documented examples first, then the corners of the grammar and the formatting.
const ResultCase resultCases[] = {
    {u"0.1+0.2", u"0.3"},
    {u"\\frac{1}{3}", u"0.33333333333333"},
    {u"100°C", u"212°F"},
    {u"98.6°F", u"37°C"},
    {u"2^{10}", u"1024"},
    {u"\\frac{1}{0}", u"Infinity"},
    {u"\\sqrt{-1}", u"NaN"},
    {u"5\\%", u"0.05"},
    {u"\\sin(30°)", u"0.5"},
    {u"2\\times3", u"6"},
    {u"a", u"Invalid input"},
    {u"2x", u"Invalid input"},
    {u"{x}", u"Invalid input"},
    {u"2{x}", u"Invalid input"},
    {u"\\sin(x)", u"Invalid input"},
    {u"ABc", u"Invalid input"},
    {u"3!", u"6"},
    {u"2.5!", u"Invalid input"},
    {u"20!", u"Invalid input"},
    {u"19!", u"121645100408832000"},
    {u"-5", u"-5"},
    {u"(-2)^{2}", u"4"},
    {u"2(3+1)", u"8"},
    {u"(1)(2)", u"2"},
    {u"2{\\pi}", u"6.28318530717959"},
    {u"3+×2", u"Invalid input"},
    {u"5\\%×2", u"0.1"},
    {u"\\log_{2}(8)", u"3"},
    {u"\\sqrt[3]{27}", u"3"},
    {u"-40°C", u"-40°F"},
    {u"20+5°C", u"77°F"},
    {u"5°C+3", u"Invalid input"},
    {u"10^{21}", u"1e+21"},

    // Nothing to show, and a slot still empty.
    {u"", u""},
    {u"\\Box", u""},
    {u"\\frac{12}{\\Box}", u"Invalid input"},
    {u"\\sqrt{\\Box}", u"Invalid input"},

    // Numbers: fraction without integer part, exponent, out of double range, spaces.
    {u".5", u"0.5"},
    {u"5.", u"Invalid input"},
    {u"2E3", u"2000"},
    {u"1.5E-3", u"0.0015"},
    {u"2E", u"Invalid input"},
    {u"1E400", u"Infinity"},
    {u"1E-400", u"0"},
    {u"1E-310×1E300", u"0.0000000001"},
    {u"1E99999999999999999999", u"Infinity"},
    {u"0.1E-99999999999999999999", u"0"},
    {u"1 + 2", u"3"},

    // Formatting: below and at 1e21, an exponent with a trailing zero, negative zero,
    // 2 digits with a unit, infinities of both signs, NaN keeps its unit.
    {u"10^{20}", u"100000000000000000000"},
    {u"-10^{21}", u"-1e+21"},
    {u"1.5E30", u"1.5e+30"},
    {u"0-1E-20", u"0"},
    {u"37°C", u"98.6°F"},
    {u"\\frac{1}{32768}", u"0.00003051757813"}, // exactly ...8125: a half rounds up
    {u"-\\frac{1}{0}", u"Infinity"},
    {u"\\frac{1}{0}°C", u"Infinity"},
    {u"\\frac{0}{0}", u"NaN"},
    {u"\\sqrt{-1}°C", u"NaN°F"},

    // 15 significant digits, then the fixed decimals: no digits of the binary
    // approximation show, whatever the size of the integer part.
    {u"200+10\\%", u"200.1"},
    {u"1234.56+0.01", u"1234.57"},
    {u"-1234.56-0.01", u"-1234.57"},
    {u"0.123456789012345", u"0.12345678901235"},
    {u"99999.9999999999999", u"100000"},
    {u"\\frac{2}{3}×1000", u"666.666666666667"},

    // Leading minus and minus after an opening bracket; operators in a row.
    {u"-", u"Invalid input"},
    {u"+5", u"Invalid input"},
    {u"--5", u"Invalid input"},
    {u"2×-3", u"Invalid input"},
    {u"(-)", u"Invalid input"},
    {u"2^{-1}", u"0.5"},
    {u"-(2+3)", u"-5"},
    {u"-\\sqrt{4}", u"-2"},
    {u"2+", u"Invalid input"},
    {u"(2+)", u"Invalid input"},
    {u"2+°", u"Invalid input"},

    // Postfix operators: "!" first, followed by an operator, a bracket or a function.
    {u"!3", u"Invalid input"},
    {u"3!+1", u"7"},
    {u"3!(2)", u"12"},
    {u"3!\\sqrt{4}", u"12"},
    {u"3!2", u"Invalid input"},
    {u"0!", u"1"},
    {u"(0-1)!", u"Invalid input"},
    {u"\\frac{1}{3}!", u"Invalid input"},
    {u"200\\%\\%", u"0.02"},

    // Implicit products: "}(" of the log base gets none, any other "}(" and ")(" do.
    {u"\\sqrt{4}(3)", u"6"},
    {u"2^{2}(3)", u"12"},
    {u"2\\sin(30°)", u"1"},
    {u"\\frac{1}{2}\\frac{1}{2}", u"0.25"},
    {u"{e}(2)", u"5.43656365691809"},
    {u"\\log_{10}(1000)2", u"6"},
    {u"\\log_2(8)", u"Invalid input"},

    // Precedence and associativity.
    {u"2-3-4", u"-5"},
    {u"2^{3}^{2}", u"512"},
    {u"2^{3}×2", u"16"},
    {u"8\\div4\\div2", u"1"},
    {u"2\\cdot3+1", u"7"},

    // Functions, absolute value and brackets that do not balance.
    {u"\\sin^{-1}(1)", u"1.5707963267949"},
    {u"\\cos^{-1}(1)", u"0"},
    {u"\\tan^{-1}(1)", u"0.78539816339745"},
    {u"\\cos(60°)", u"0.5"},
    {u"\\tan(45°)", u"1"},
    {u"\\ln({e})", u"1"},
    {u"\\left|-3\\right|", u"3"},
    {u"\\sin 30", u"Invalid input"},
    {u"\\sqrt4", u"Invalid input"},
    {u"(2", u"Invalid input"},
    {u"2)", u"Invalid input"},
    {u"()", u"Invalid input"},
    {u"\\frac{1}", u"Invalid input"},
    {u"\\log_{2}", u"Invalid input"},
    {u"\\sqrt[\\Box]{8}", u"Invalid input"},

    // Texts of the letter page are not part of the grammar.
    {u"2\\wedge3", u"Invalid input"},
    {u"1/3", u"Invalid input"},
    {u"4\\ast2", u"Invalid input"},
};

INSTANTIATE_TEST_SUITE_P(Examples, ResultLineTest, ::testing::ValuesIn(resultCases));

TEST(ResultLine, NumbersBeyondTheDoubleRangeOverflowOrVanish) {
    const QString zeros = QString(u'0').repeated(400);
    const ResultTexts texts = resultTexts();
    EXPECT_EQ(resultLine(QStringLiteral("1") + zeros, texts), QStringLiteral("Infinity"));
    EXPECT_EQ(resultLine(QStringLiteral("0.") + zeros + QStringLiteral("1"), texts),
              QStringLiteral("0"));
    EXPECT_EQ(resultLine(zeros + QStringLiteral("1E-400"), texts), QStringLiteral("0"));
    EXPECT_EQ(resultLine(QStringLiteral("1") + zeros + QStringLiteral("E-410"), texts),
              QStringLiteral("0.0000000001"));
}

TEST(ResultLine, UsesTheTextsItIsGiven) {
    const ResultTexts texts{QStringLiteral("算式不正确"), QStringLiteral("无穷大")};
    EXPECT_EQ(resultLine(u"2+", texts), QStringLiteral("算式不正确"));
    EXPECT_EQ(resultLine(u"-\\frac{1}{0}", texts), QStringLiteral("无穷大"));
    EXPECT_EQ(resultLine(u"\\frac{0}{0}", texts), QStringLiteral("NaN"));
}

TEST(ResultLine, FixedFormattingRoundsAndSwitchesToExponentAt1e21) {
    EXPECT_EQ(formatFixed(0.125, 2), QStringLiteral("0.13")); // 0.125 is exact: ties round up
    EXPECT_EQ(formatFixed(-0.125, 2), QStringLiteral("-0.13"));
    EXPECT_EQ(formatFixed(0.375, 2), QStringLiteral("0.38"));
    EXPECT_EQ(formatFixed(9.995, 2), QStringLiteral("9.99"));    // 9.99499999... in binary
    EXPECT_EQ(formatFixed(99.995, 2), QStringLiteral("100.00")); // 99.9950000000000045...
    EXPECT_EQ(formatFixed(-99.875, 2), QStringLiteral("-99.88"));
    EXPECT_EQ(formatFixed(999.5, 0), QStringLiteral("1000"));
    EXPECT_EQ(formatFixed(2.675, 2), QStringLiteral("2.67")); // 2.67499999... in binary
    EXPECT_EQ(formatFixed(999999999999999900000.0, 14),
              QStringLiteral("999999999999999868928.00000000000000"));
    EXPECT_EQ(formatFixed(1e21, 14), QStringLiteral("1e+21"));
    EXPECT_EQ(formatFixed(1.2345e300, 2), QStringLiteral("1.2345e+300"));
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::infinity(), 14),
              QStringLiteral("-Infinity"));
}

} // namespace
