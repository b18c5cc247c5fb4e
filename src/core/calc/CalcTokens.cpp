// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/CalcTokens.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

namespace ombrel {

namespace {

// Turns calculator TeX text into a flat token list in two passes. calcTokens strips spaces,
// Tokenizer reads the rest from left to right, and adjust then edits the list in place, writing
// out leading minuses and implied products and refusing some operator sequences. A failure in
// either pass gives no tokens at all rather than a partial list. The tokenizer records the bracket
// character and afterSubscript on its tokens because adjust needs them to tell a log's base slot
// from a factor. For example, 2(-3) comes out as 2 × ( 0 - 3 ).
bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}
bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Single use: run() moves the collected tokens out. Each reader either consumes its whole match
// and returns a token, or returns nothing and leaves _i where it was, so next() can simply try one
// after another.
class Tokenizer {
public:
    explicit Tokenizer(QStringView text) : _s(text) {}

    std::optional<std::vector<Token>> run() {
        bool afterSubscript = false;
        while (_i < _s.size()) {
            // "_" before a digit is left for next(), which makes a value of it. Any other "_"
            // yields no token, only a flag on the token that follows.
            if (_s[_i] == u'_' && !(_i + 1 < _s.size() && isAsciiDigit(_s[_i + 1]))) {
                ++_i; // a lone "_" only marks the log template's base slot
                afterSubscript = true;
                continue;
            }
            std::optional<Token> t = next();
            if (!t) return std::nullopt;
            t->afterSubscript = afterSubscript;
            afterSubscript = false;
            _tokens.push_back(*t);
        }
        // _tokens is a member, so without the move it would be copied.
        return std::move(_tokens);
    }

private:
    // A plain comparison of code units: Qt's startsWith is far slower on these short words.
    bool at(QStringView word) const {
        // The length test must come first, since std::equal would otherwise read past the end of
        // the text.
        return _s.size() - _i >= word.size() &&
               std::equal(word.begin(), word.end(), _s.begin() + _i);
    }
    // Past the end this gives a null character, which matches no digit, letter or bracket, so
    // callers can look ahead without a bounds check.
    QChar charAt(qsizetype i) const { return i < _s.size() ? _s[i] : QChar(); }

    bool take(QStringView word) {
        if (!at(word)) return false;
        _i += word.size();
        return true;
    }

    // `word` when the character after it is `follower` (which is not consumed).
    bool takeBefore(QStringView word, QChar follower) {
        if (!at(word) || charAt(_i + word.size()) != follower) return false;
        _i += word.size();
        return true;
    }

    // The order matters. "{e}" would also pass as a named variable, and all three brace forms
    // start with a "{" that bracket() would take, leaving a rest such as "\pi}" that no reader
    // accepts.
    std::optional<Token> next() {
        if (auto v = number()) return v;
        if (take(u"{\\pi}")) return valueToken(3.141592653589793);
        if (take(u"{e}")) return valueToken(2.718281828459045);
        if (auto v = namedVariable()) return v;
        if (auto f = function()) return f;
        if (auto b = bracket()) return b;
        if (auto o = op()) return o;
        // run() lets "_" through only when a digit follows, so reading _i + 1 stays within the
        // text.
        if (_s[_i] == u'_') { // "_" and a digit: that digit
            const double digit = _s[_i + 1].unicode() - u'0';
            _i += 2;
            return valueToken(digit);
        }
        return std::nullopt;
    }

    static Token valueToken(double v) {
        Token t;
        t.value = v;
        return t;
    }

    // Digits (or none before "." and digits), then "." and digits, then "E", a sign and digits.
    std::optional<Token> number() {
        qsizetype j = _i;
        while (j < _s.size() && isAsciiDigit(_s[j]))
            ++j;
        // A point counts only with a digit after it: ".5" is a number, while "1." stops after the
        // 1 and the left-over point makes the whole text fail.
        if (charAt(j) == u'.' && isAsciiDigit(charAt(j + 1))) {
            j += 2;
            while (j < _s.size() && isAsciiDigit(_s[j]))
                ++j;
        }
        if (j == _i) return std::nullopt;
        // The exponent is taken only when complete. In "3E+" j stays behind the 3, and the "E"
        // then fails as an unknown character.
        if (charAt(j) == u'E') {
            qsizetype k = j + 1;
            if (charAt(k) == u'+' || charAt(k) == u'-') ++k;
            if (isAsciiDigit(charAt(k))) {
                while (k < _s.size() && isAsciiDigit(_s[k]))
                    ++k;
                j = k;
            }
        }
        // The range holds only ASCII digits, ".", "E" and signs, so narrowing each code unit to
        // char loses nothing.
        std::string digits(size_t(j - _i), '\0');
        for (qsizetype k = _i; k < j; ++k)
            digits[size_t(k - _i)] = char(_s[k].unicode());
        _i = j;
        return valueToken(parseNumber(digits));
    }

    // The double of a text that matches the number pattern. Beyond the double range a
    // number is still a number: Infinity when too large, 0 when too close to zero.
    static double parseNumber(const std::string& digits) {
        double v = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        // On a range error from_chars leaves v untouched and does not say which end was passed, so
        // the size has to be worked out from the text.
        if (r.ec != std::errc::result_out_of_range) return v;
        return decimalMagnitude(digits) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }

    // Roughly the decimal exponent of a nonzero number text; out of the double range it
    // is far from 0, so its sign tells overflow from underflow.
    static long decimalMagnitude(std::string_view number) {
        const size_t e = number.find('E');
        long exponent = 0;
        if (e != std::string_view::npos) {
            const std::string_view text = number.substr(e + 1);
            const bool negative = text.front() == '-';
            // The cap keeps a very long exponent from overflowing; the sign is skipped because it
            // is no digit.
            for (char c : text)
                if (c >= '0' && c <= '9') exponent = std::min(exponent * 10 + (c - '0'), 1000000L);
            if (negative) exponent = -exponent;
        }
        const std::string_view mantissa = number.substr(0, e);
        const size_t point = mantissa.find('.');
        const std::string_view integer = mantissa.substr(0, point);
        const size_t significant = integer.find_first_not_of('0');
        // Counts integer digits from the first nonzero one: "12E400" gives 2 + 400 = 402, hence
        // infinity.
        if (significant != std::string_view::npos)
            return long(integer.size() - significant) + exponent;
        const std::string_view fraction =
            point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        // Counts the zeros after the point: "0.001E-400" gives -2 - 400 = -402, hence 0. The min
        // replaces npos when no nonzero digit is found.
        return -long(std::min(fraction.find_first_not_of('0'), fraction.size())) + exponent;
    }

    std::optional<Token> namedVariable() {
        if (_s[_i] != u'{') return std::nullopt;
        qsizetype j = _i + 1;
        while (j < _s.size() && isAsciiLetter(_s[j]))
            ++j;
        // "{}" and "{2}" are not variables; _i has not moved, so bracket() reads their "{"
        // instead.
        if (j == _i + 1 || charAt(j) != u'}') return std::nullopt;
        _i = j + 1;
        Token t;
        t.variable = true;
        return t;
    }

    static Token functionToken(CalcFunction f) {
        Token t;
        t.kind = TokenKind::function;
        t.function = f;
        return t;
    }

    // The bracket after the name is only checked, not consumed, and becomes the next token.
    // "\sqrt" and the names in the table are refused without it; "\frac" and "\log" match whatever
    // follows.
    std::optional<Token> function() {
        if (_s[_i] != u'\\') return std::nullopt;
        if (takeBefore(u"\\sqrt", u'{')) return functionToken(CalcFunction::sqrt);
        if (takeBefore(u"\\sqrt", u'[')) return functionToken(CalcFunction::nthRoot);
        static constexpr struct {
            QStringView name;
            CalcFunction f;
        } called[] = {
            {u"\\sin^{-1}", CalcFunction::asin}, {u"\\cos^{-1}", CalcFunction::acos},
            {u"\\tan^{-1}", CalcFunction::atan}, {u"\\sin", CalcFunction::sin},
            {u"\\cos", CalcFunction::cos},       {u"\\tan", CalcFunction::tan},
            {u"\\ln", CalcFunction::ln},
        };
        for (const auto& c : called)
            if (takeBefore(c.name, u'(')) return functionToken(c.f);
        if (take(u"\\frac")) return functionToken(CalcFunction::frac);
        if (take(u"\\log")) return functionToken(CalcFunction::log);
        return std::nullopt;
    }

    std::optional<Token> bracket() {
        Token t;
        t.kind = TokenKind::open;
        if (take(u"\\left|")) {
            t.absolute = true;
            t.bracket = u'|';
            return t;
        }
        if (take(u"\\right|")) {
            t.kind = TokenKind::close;
            t.bracket = u'|';
            return t;
        }
        const char16_t c = _s[_i].unicode();
        if (c == u'(' || c == u'{' || c == u'[') {
            ++_i;
            t.bracket = c;
            return t;
        }
        if (c == u')' || c == u'}' || c == u']') {
            ++_i;
            t.kind = TokenKind::close;
            t.bracket = c;
            return t;
        }
        return std::nullopt;
    }

    std::optional<Token> op() {
        // "°F" and "°C" must stand before "°", which would otherwise match first and leave a
        // letter that no reader accepts.
        static constexpr struct {
            QStringView name;
            CalcOperator op;
        } ops[] = {
            {u"+", CalcOperator::plus},        {u"-", CalcOperator::minus},
            {u"\\times", CalcOperator::times}, {u"\\cdot", CalcOperator::times},
            {u"×", CalcOperator::times},       {u"\\div", CalcOperator::divide},
            {u"^", CalcOperator::power},       {u"!", CalcOperator::factorial},
            {u"\\%", CalcOperator::percent},   {u"°F", CalcOperator::fahrenheit},
            {u"°C", CalcOperator::celsius},    {u"°", CalcOperator::degree},
        };
        for (const auto& o : ops) {
            if (take(o.name)) {
                Token t;
                t.kind = TokenKind::op;
                t.op = o.op;
                return t;
            }
        }
        return std::nullopt;
    }

    QStringView _s;
    // Index of the first unread code unit.
    qsizetype _i = 0;
    std::vector<Token> _tokens;
};

bool isOp(const Token& t, CalcOperator op) {
    return t.kind == TokenKind::op && t.op == op;
}

// A token that an implicit product or a leading minus applies to.
bool startsOperand(const Token& t) {
    return t.kind == TokenKind::value || t.kind == TokenKind::function || t.kind == TokenKind::open;
}

Token timesToken() {
    Token t;
    t.kind = TokenKind::op;
    t.op = CalcOperator::times;
    return t;
}

Token zeroToken() {
    return Token{};
}

// Returns false when the sequence is forbidden; the list may then be partly edited. An empty list
// passes.
bool adjust(std::vector<Token>& tokens) {
    // "-5" becomes 0 - 5, which makes the minus an ordinary two-operand operator. "--5" gets no
    // zero and is refused in the loop.
    if (tokens.size() >= 2 && isOp(tokens[0], CalcOperator::minus) && startsOperand(tokens[1]))
        tokens.insert(tokens.begin(), zeroToken());
    if (!tokens.empty() && isOp(tokens[0], CalcOperator::factorial)) return false;

    // Whether each open bracket follows a "_", to tell the log template's "}(" apart.
    std::vector<bool> openAfterSubscript;
    for (size_t i = 0; i < tokens.size(); ++i) {
        // Copied because the inserts below may reallocate the vector. For the same reason p and n
        // must not be used after an insert.
        const Token t = tokens[i];
        const Token* p = i > 0 ? &tokens[i - 1] : nullptr;
        const Token* n = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;

        bool closesSubscriptSlot = false;
        if (t.kind == TokenKind::open) openAfterSubscript.push_back(t.afterSubscript);
        // The stack is empty when the text closes more brackets than it opens; back() would then
        // be invalid.
        if (t.kind == TokenKind::close && !openAfterSubscript.empty()) {
            closesSubscriptSlot = openAfterSubscript.back();
            openAfterSubscript.pop_back();
        }

        // The same zero inside brackets: "2^{-1}" becomes 2^{0-1}. The extra ++i here and below
        // steps over the inserted token.
        if (isOp(t, CalcOperator::minus) && p && p->kind == TokenKind::open && n &&
            startsOperand(*n)) {
            tokens.insert(tokens.begin() + ptrdiff_t(i), zeroToken());
            ++i;
        } else if (t.kind == TokenKind::value && n && startsOperand(*n)) {
            tokens.insert(tokens.begin() + ptrdiff_t(i + 1), timesToken());
            ++i;
        } else if (t.kind == TokenKind::close && n &&
                   (n->kind == TokenKind::value || n->kind == TokenKind::function)) {
            tokens.insert(tokens.begin() + ptrdiff_t(i + 1), timesToken());
            ++i;
        } else if (t.kind == TokenKind::close && n && n->kind == TokenKind::open) {
            // "}{" and "]{" join the slots of one template, as in "\frac{1}{2}", so only "(" can
            // start a factor here. "\frac{1}{2}(3)" gets a times, but in "\log_{2}(8)" the "("
            // opens the argument and must not.
            const bool product = n->bracket == u'(' &&
                                 (t.bracket == u')' || (t.bracket == u'}' && !closesSubscriptSlot));
            if (product) {
                tokens.insert(tokens.begin() + ptrdiff_t(i + 1), timesToken());
                ++i;
            }
        } else if (isOp(t, CalcOperator::factorial) && n &&
                   (n->kind == TokenKind::open || n->kind == TokenKind::function)) {
            tokens.insert(tokens.begin() + ptrdiff_t(i + 1), timesToken());
            ++i;
        } else if ((t.kind == TokenKind::op || (t.kind == TokenKind::close && !n)) && p &&
                   ((p->kind == TokenKind::op && precedence(p->op) != 5) ||
                    p->kind == TokenKind::open || p->kind == TokenKind::function)) {
            return false;
        }
    }
    return true;
}

} // namespace

// A higher number binds tighter. adjust() also relies on 5 being used for postfix operators alone.
int precedence(CalcOperator op) {
    switch (op) {
    case CalcOperator::plus:
    case CalcOperator::minus:
        return 2;
    case CalcOperator::times:
    case CalcOperator::divide:
        return 3;
    case CalcOperator::power:
        return 4;
    case CalcOperator::factorial:
    case CalcOperator::percent:
    case CalcOperator::degree:
        return 5;
    case CalcOperator::fahrenheit:
    case CalcOperator::celsius:
        return 1;
    }
    return 0;
}

// 2^3^2 groups as 2^(3^2) = 512, not 64.
bool isRightAssociative(CalcOperator op) {
    return op == CalcOperator::power;
}

std::optional<std::vector<Token>> calcTokens(QStringView text) {
    // Declared outside the block because text becomes a view into it and must stay valid while the
    // tokenizer runs. Removing spaces also joins digits: "1 2" reads as 12.
    QString compact;
    if (text.contains(u' ')) {
        compact = text.toString();
        compact.remove(u' ');
        text = compact;
    }
    std::optional<std::vector<Token>> tokens = Tokenizer(text).run();
    if (!tokens || !adjust(*tokens)) return std::nullopt;
    return tokens;
}

} // namespace ombrel
