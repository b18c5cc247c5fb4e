// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <optional>

namespace ombrel {

// The real value of a calculator text in double precision, or none when it does not
// tokenize, parse or evaluate. Division by zero gives ±Infinity and invalid real
// operations NaN, as values.
std::optional<double> evaluateCalcText(QStringView text);

} // namespace ombrel
