#pragma once

#include <QString>

namespace ombrel {

// The result line's words that the message tables translate (calc_invalid_input,
// calc_infinity). The screen passes the localised texts; until it can, these
// untranslated English texts stand in, from this one place.
struct ResultTexts {
    QString invalidInput;
    QString infinity;
};

inline ResultTexts untranslatedResultTexts() {
    return {QStringLiteral("Invalid input"), QStringLiteral("Infinity")};
}

} // namespace ombrel
