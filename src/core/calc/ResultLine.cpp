// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/ResultLine.h"

#include "core/calc/CalcEvaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ombrel {

namespace {

// A finite value's decimal digits: value = ±d1.d2d3... × 10^exponent.
struct DecimalDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// printf rounds an exact half to even; a calculator rounds it away from zero
// (0.125 -> 0.13). Such a half has few digits, and any other double differs from it
// within 40 significant digits: 40 digits tell a half.
DecimalDigits decimalDigits(double v) {
    constexpr int significant = 40;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*e", significant - 1, v);
    const std::string text(buf, size_t(n));
    DecimalDigits d;
    d.negative = text.front() == '-';
    const size_t e = text.find('e');
    for (size_t i = d.negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.exponent = std::atoi(text.c_str() + e + 1);
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero; keep 0 rounds to the
// next power of ten or to nothing.
void roundToDigits(DecimalDigits& d, int keep) {
    if (keep < 0 || size_t(keep) >= d.digits.size()) {
        if (keep < 0) d.digits.clear();
        return;
    }
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (!up) return;
    for (size_t i = d.digits.size(); i-- > 0;) {
        if (d.digits[i] != '9') {
            ++d.digits[i];
            return;
        }
        d.digits[i] = '0';
    }
    // All nines became zeros (99.9 -> 100): a one, a place higher, keeps the count.
    if (d.digits.empty())
        d.digits.push_back('1');
    else
        d.digits.front() = '1';
    ++d.exponent;
}

// The digits in fixed notation with `fractionDigits` digits after the point, rounded.
std::string fixedText(DecimalDigits d, int fractionDigits) {
    roundToDigits(d, d.exponent + fractionDigits + 1);
    auto digitAt = [&d](int power) { // the digit for 10^power
        const int i = d.exponent - power;
        return i >= 0 && size_t(i) < d.digits.size() ? d.digits[size_t(i)] : '0';
    };
    std::string text = d.negative ? "-" : "";
    for (int power = std::max(d.exponent, 0); power >= 0; --power)
        text += digitAt(power);
    if (fractionDigits > 0) text += '.';
    for (int power = -1; power >= -fractionDigits; --power)
        text += digitAt(power);
    return text;
}

} // namespace

QString formatFixed(double v, int fractionDigits) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (std::fabs(v) >= 1e21) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    return QString::fromStdString(fixedText(decimalDigits(v), fractionDigits));
}

QString formatResult(double v, int fractionDigits) {
    if (!std::isfinite(v) || std::fabs(v) >= 1e21) return formatFixed(v, fractionDigits);
    // A double holds 15 significant decimal digits for sure: the digits past them are
    // the binary approximation's, not the calculation's (200.1 is not 200.09999999999999).
    DecimalDigits d = decimalDigits(v);
    roundToDigits(d, kResultSignificantDigits);
    return QString::fromStdString(fixedText(d, fractionDigits));
}

QString resultLine(QStringView fieldText, const ResultTexts& texts) {
    if (fieldText.isEmpty() || fieldText == u"\\Box") return {};
    const std::optional<double> value = evaluateCalcText(fieldText);
    if (!value) return texts.invalidInput;
    if (std::isinf(*value)) return texts.infinity;

    const bool celsius = fieldText.endsWith(u"°C");
    const bool fahrenheit = fieldText.endsWith(u"°F");
    QString text = formatResult(*value, celsius || fahrenheit ? 2 : 14);
    // An exponent keeps its zeros: 1.5e+30 is not 1.5e+3.
    if (text.contains(u'.') && !text.contains(u'e')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    // A tiny negative value rounds to zero; it reads as 0, not -0.
    if (text == u"-0") text = QStringLiteral("0");
    if (celsius)
        text += QStringLiteral("°F");
    else if (fahrenheit)
        text += QStringLiteral("°C");
    return text;
}

} // namespace ombrel
