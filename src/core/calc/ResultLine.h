// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/ResultTexts.h"

#include <QString>
#include <QStringView>

namespace ombrel {

// The text of the result line for the field's value: empty for an empty field, the
// value (with the opposite temperature unit after a "°C" or "°F"), "NaN", or
// texts.infinity / texts.invalidInput.
QString resultLine(QStringView fieldText, const ResultTexts& texts);

// v with `fractionDigits` digits after the point, rounded; from 1e21 on in the shortest
// exponential form; "NaN", "Infinity", "-Infinity".
QString formatFixed(double v, int fractionDigits);

// The result line's number: v rounded to kResultSignificantDigits significant digits,
// then formatted as formatFixed does.
inline constexpr int kResultSignificantDigits = 15;
QString formatResult(double v, int fractionDigits);

} // namespace ombrel
