#include "core/calc/ResultLine.h"

#include "core/calc/CalcEvaluator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace ombrel {

namespace {

// Adds one unit in the last place to a decimal text (digits, an optional sign and point).
void incrementLastDigit(std::string& text) {
    for (size_t i = text.size(); i-- > 0;) {
        char& c = text[i];
        if (c == '.') continue;
        if (c == '-') {
            text.insert(i + 1, 1, '1');
            return;
        }
        if (c != '9') {
            ++c;
            return;
        }
        c = '0';
    }
    text.insert(0, 1, '1');
}

} // namespace

QString formatFixed(double v, int fractionDigits) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[128]; // below 1e21: a sign, 21 integer digits, the point, 40 fraction digits
    if (std::fabs(v) >= 1e21) {
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    // printf rounds an exact half to even; a calculator rounds it away from zero
    // (0.125 -> 0.13). Such a half is a multiple of 2^-15 at least, so any other double
    // differs from it within 40 fraction digits: 40 exact digits tell a half.
    constexpr int exactDigits = 40;
    const int n = std::snprintf(buf, sizeof buf, "%.*f", exactDigits, v);
    std::string text(buf, size_t(n));
    const size_t cut = text.size() - size_t(exactDigits - fractionDigits);
    const bool half = text[cut] == '5' && text.find_first_not_of('0', cut + 1) == std::string::npos;
    if (half) {
        text.resize(fractionDigits > 0 ? cut : cut - 1); // without the point when no digits
        incrementLastDigit(text);
        return QString::fromStdString(text);
    }
    const int m = std::snprintf(buf, sizeof buf, "%.*f", fractionDigits, v);
    return QString::fromLatin1(buf, m);
}

QString resultLine(QStringView fieldText, const ResultTexts& texts) {
    if (fieldText.isEmpty() || fieldText == u"\\Box") return {};
    const std::optional<double> value = evaluateCalcText(fieldText);
    if (!value) return texts.invalidInput;
    if (std::isinf(*value)) return texts.infinity;

    const bool celsius = fieldText.endsWith(u"°C");
    const bool fahrenheit = fieldText.endsWith(u"°F");
    QString text = formatFixed(*value, celsius || fahrenheit ? 2 : 14);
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
