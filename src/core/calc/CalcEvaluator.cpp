// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/CalcEvaluator.h"

#include "core/calc/CalcTokens.h"

#include <cmath>
#include <cstdint>

namespace ombrel {

namespace {

// Evaluates a calculator text in three steps, each of which can end without a result. calcTokens()
// splits the text, toPostfix() puts operators and functions behind their operands, and
// evaluatePostfix() runs that list over a stack of doubles. Brackets are settled in the second
// step, while missing or surplus operands show only in the third, from the depth of the stack.
// Angles are in radians throughout, and the degree operator converts to them.
constexpr double pi = 3.141592653589793;

// Shunting-yard: the tokens in postfix order, or none for unbalanced brackets.
std::optional<std::vector<Token>> toPostfix(const std::vector<Token>& tokens) {
    std::vector<Token> out;
    std::vector<Token> stack;
    out.reserve(tokens.size());
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::value:
            out.push_back(t);
            break;
        case TokenKind::function:
            // Waits on the stack until its argument has been output.
            stack.push_back(t);
            break;
        case TokenKind::open:
            // An opening token marked absolute is read as the function abs followed by a plain
            // bracket, so abs lies below the bracket and takes whatever it encloses.
            if (t.absolute) {
                Token abs;
                abs.kind = TokenKind::function;
                abs.function = CalcFunction::abs;
                stack.push_back(abs);
            }
            stack.push_back(t);
            break;
        case TokenKind::close:
            while (!stack.empty() && stack.back().kind != TokenKind::open) {
                out.push_back(stack.back());
                stack.pop_back();
            }
            if (stack.empty()) return std::nullopt;
            // Only the bracket goes. A function below it stays until the next operator, an outer
            // closing bracket or the end of the text moves it out.
            stack.pop_back();
            break;
        case TokenKind::op:
            while (!stack.empty()) {
                const Token& top = stack.back();
                // A function on top already has its argument, so it goes out whatever the
                // precedence: sin(x)^2 squares the sine. An operator of equal precedence goes out
                // too unless the new one is right-associative. With a left-associative minus,
                // 8-3-2 outputs "8 3 -" before the second minus and gives 3.
                const bool pops =
                    top.kind == TokenKind::function ||
                    (top.kind == TokenKind::op &&
                     (precedence(top.op) > precedence(t.op) ||
                      (precedence(top.op) == precedence(t.op) && !isRightAssociative(t.op))));
                if (!pops) break;
                // The reference points into the stack, so the token must be copied out before the
                // pop.
                out.push_back(top);
                stack.pop_back();
            }
            stack.push_back(t);
            break;
        }
    }
    while (!stack.empty()) {
        // A bracket still on the stack was never closed.
        if (stack.back().kind == TokenKind::open) return std::nullopt;
        out.push_back(stack.back());
        stack.pop_back();
    }
    return out;
}

std::optional<double> factorial(double n) {
    // The negated range refuses NaN as well, which fails every comparison. The upper limit keeps
    // the product within 64 bits: the largest, 19!, is 121645100408832000.
    if (!(n >= 0 && n < 20) || n != std::floor(n)) return std::nullopt;
    std::int64_t f = 1;
    for (std::int64_t k = 2; k <= static_cast<std::int64_t>(n); ++k)
        f *= k;
    return static_cast<double>(f);
}

double applyFunction(CalcFunction f, double a) {
    switch (f) {
    case CalcFunction::sqrt:
        return std::sqrt(a);
    case CalcFunction::asin:
        return std::asin(a);
    case CalcFunction::acos:
        return std::acos(a);
    case CalcFunction::atan:
        return std::atan(a);
    case CalcFunction::sin:
        return std::sin(a);
    case CalcFunction::cos:
        return std::cos(a);
    case CalcFunction::tan:
        return std::tan(a);
    case CalcFunction::ln:
        return std::log(a);
    case CalcFunction::abs:
        return std::fabs(a);
    // evaluatePostfix() sends these to the overload with two arguments, so it never gets the NaN
    // below for them.
    case CalcFunction::nthRoot:
    case CalcFunction::frac:
    case CalcFunction::log:
        break;
    }
    return std::nan("");
}

// Must name the same functions as the overload below; one left out here would be given a single
// argument and yield NaN.
bool takesTwo(CalcFunction f) {
    return f == CalcFunction::nthRoot || f == CalcFunction::frac || f == CalcFunction::log;
}

// The operand that came first in the text is a: the index of a root, the numerator, the base of a
// logarithm. nthRoot of 3 and 8 is 8 to the power 1/3, about 2, and log of 2 and 8 is ln 8 / ln 2,
// about 3.
double applyFunction(CalcFunction f, double a, double b) {
    switch (f) {
    case CalcFunction::nthRoot:
        return std::pow(b, 1 / a);
    case CalcFunction::frac:
        return a / b;
    case CalcFunction::log:
        return std::log(b) / std::log(a);
    default:
        return std::nan("");
    }
}

// An operator not listed here is taken as binary and needs two operands.
bool isPostfix(CalcOperator op) {
    switch (op) {
    case CalcOperator::factorial:
    case CalcOperator::percent:
    case CalcOperator::fahrenheit:
    case CalcOperator::celsius:
    case CalcOperator::degree:
        return true;
    default:
        return false;
    }
}

// Removes its operands from the stack and leaves it to the caller to push the result. The right
// operand comes off first: for "8 3 -", b is 3 and a is 8.
std::optional<double> applyOperator(CalcOperator op, std::vector<double>& values) {
    const bool binary = !isPostfix(op);
    if (values.size() < (binary ? 2u : 1u)) return std::nullopt;
    const double b = values.back();
    values.pop_back();
    if (!binary) {
        switch (op) {
        case CalcOperator::factorial:
            return factorial(b);
        case CalcOperator::percent:
            return b / 100;
        case CalcOperator::fahrenheit:
            // Reads its operand as Fahrenheit and gives Celsius, the factor being 5/9: 212 becomes
            // 180 * 5/9 = 100. The celsius case goes the other way, from 100 to 212.
            return (b - 32) * 0.5555555555555556;
        case CalcOperator::celsius:
            return b * 1.8 + 32;
        default: // degree
            return b * pi / 180;
        }
    }
    const double a = values.back();
    values.pop_back();
    switch (op) {
    case CalcOperator::plus:
        return a + b;
    case CalcOperator::minus:
        return a - b;
    case CalcOperator::times:
        return a * b;
    case CalcOperator::divide:
        return a / b;
    default: // power
        return std::pow(a, b);
    }
}

std::optional<double> evaluatePostfix(const std::vector<Token>& postfix) {
    std::vector<double> values;
    values.reserve(postfix.size());
    for (const Token& t : postfix) {
        std::optional<double> v;
        switch (t.kind) {
        case TokenKind::value:
            if (t.variable) return std::nullopt; // nothing gives a named variable a value
            v = t.value;
            break;
        case TokenKind::function:
            if (takesTwo(t.function)) {
                if (values.size() < 2) return std::nullopt;
                const double b = values.back();
                values.pop_back();
                // The first argument is only read here; the pop shared by both branches removes
                // it.
                v = applyFunction(t.function, values.back(), b);
            } else {
                if (values.empty()) return std::nullopt;
                v = applyFunction(t.function, values.back());
            }
            values.pop_back();
            break;
        case TokenKind::op:
            v = applyOperator(t.op, values);
            break;
        case TokenKind::open:
        case TokenKind::close:
            return std::nullopt;
        }
        if (!v) return std::nullopt;
        values.push_back(*v);
    }
    // A complete expression leaves exactly one value. No tokens leave none, and two values without
    // an operator between them leave two.
    if (values.size() != 1) return std::nullopt;
    return values.front();
}

} // namespace

std::optional<double> evaluateCalcText(QStringView text) {
    const std::optional<std::vector<Token>> tokens = calcTokens(text);
    if (!tokens) return std::nullopt;
    const std::optional<std::vector<Token>> postfix = toPostfix(*tokens);
    if (!postfix) return std::nullopt;
    return evaluatePostfix(*postfix);
}

} // namespace ombrel
