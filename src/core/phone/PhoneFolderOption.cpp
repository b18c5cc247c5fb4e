// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/PhoneFolderOption.h"

namespace ombrel {

// Scans the arguments from index 1, past the program name, and returns the first path given in
// either form. An option at the very end without a value is passed over; an empty environment
// value counts as none.
std::optional<QString> phoneFolderFrom(const QStringList& arguments,
                                       const QString& environmentValue) {
    const QString option = QStringLiteral("--phone-folder");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == option && i + 1 < arguments.size()) return arguments[i + 1];
        if (a.startsWith(option + QLatin1Char('='))) return a.mid(option.size() + 1);
    }
    if (!environmentValue.isEmpty()) return environmentValue;
    return std::nullopt;
}

} // namespace ombrel
