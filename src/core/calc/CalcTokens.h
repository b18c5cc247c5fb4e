// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <optional>
#include <vector>

namespace ombrel {

enum class TokenKind { value, function, open, close, op };

enum class CalcFunction {
    sqrt,    // "\sqrt{"
    nthRoot, // "\sqrt[": index, radicand
    asin,
    acos,
    atan,
    sin,
    cos,
    tan,
    ln,
    frac, // numerator, denominator
    log,  // base, argument
    abs,  // pushed before the bracket that "\left|" opens
};

enum class CalcOperator {
    plus,
    minus,
    times,
    divide,
    power,
    factorial,
    percent,
    fahrenheit, // °F: to Celsius
    celsius,    // °C: to Fahrenheit
    degree,     // °: to radians
};

struct Token {
    TokenKind kind = TokenKind::value;
    double value = 0;
    bool variable = false; // "{x}": a named variable, which never has a value
    CalcFunction function = CalcFunction::sqrt;
    CalcOperator op = CalcOperator::plus;
    bool absolute = false;       // the opening "\left|"
    bool afterSubscript = false; // stands right after a dropped "_" (the log template's base)
    char16_t bracket = 0; // brackets: '(', '{', '[', ')', '}', ']', or '|' for \left| \right|
};

int precedence(CalcOperator op);
bool isRightAssociative(CalcOperator op);

// The calculator's tokens of `text`, with the leading minus, implicit products and the
// other adjustments applied; none when the text does not split into tokens or holds a
// forbidden sequence of operators.
std::optional<std::vector<Token>> calcTokens(QStringView text);

} // namespace ombrel
