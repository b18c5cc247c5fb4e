// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable GoogleTest failure messages for Qt values.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    // Only items after the first get a comma in front, so two items print as {"a", "b"} and an
    // empty list as {}.
    for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    // At 65 bytes the output switches to the size and 32 hex digits.
    if (b.size() <= 64) *os << "\"" << b.toStdString() << "\" (" << b.size() << " bytes)";
    else *os << b.size() << " bytes starting " << b.left(16).toHex().toStdString();
}
