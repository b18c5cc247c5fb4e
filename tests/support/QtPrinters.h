#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// Readable failure messages for Qt texts in GoogleTest assertions (found by
// argument-dependent lookup, so Qt's types print as text, not as bytes).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << (bytes.size() <= 64 ? '"' + bytes.toStdString() + '"'
                               : std::to_string(bytes.size()) + " bytes");
}
