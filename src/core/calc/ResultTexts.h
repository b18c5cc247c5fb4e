// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/app/S.h"

#include <QString>

namespace ombrel {

// The result line's words that the message tables translate.
struct ResultTexts {
    QString invalidInput;
    QString infinity;
};

// The words in the current language.
inline ResultTexts resultTexts() { return {S::calc_invalid_input(), S::calc_infinity()}; }

} // namespace ombrel
