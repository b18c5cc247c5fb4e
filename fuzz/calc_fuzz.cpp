// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator field's TeX-like text (which is also the password text): tokens,
// evaluation and the result line.
#include "FuzzSupport.h"

#include "core/calc/CalcEvaluator.h"
#include "core/calc/CalcTokens.h"
#include "core/calc/ResultLine.h"

#include <cstdlib>

using namespace ombrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    calcTokens(text);
    evaluateCalcText(text);
    const ResultTexts texts{QStringLiteral("invalid"), QStringLiteral("infinity")};
    resultLine(text, texts);
    return 0;
}
