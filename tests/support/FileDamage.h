#pragma once

#include "TempDir.h"

#include <QFile>

namespace ombrel::test {

// Ways a vault file can go bad after it was listed: none leaves anything readable.
struct FileDamage {
    const char* name;
    void (*apply)(const QString& path);
};

inline const FileDamage kFileDamages[] = {
    {"header overwritten",
     [](const QString& p) {
         QByteArray bytes = readFile(p);
         bytes.replace(0, 8, "XXXXXXXX");
         writeFile(p, bytes);
     }},
    {"cut after the header", [](const QString& p) { writeFile(p, readFile(p).left(64 + 10)); }},
    {"gone", [](const QString& p) { QFile::remove(p); }},
};

} // namespace ombrel::test
