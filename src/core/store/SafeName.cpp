// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/SafeName.h"

#include <algorithm>

namespace ombrel {

namespace {

// Replaces characters one for one, so "a/b" becomes "a_b". The check for empty, "." and ".." runs
// on the replaced text, first for the name, then for the fallback.
QString cleaned(const QString& name) {
    QString out = name;
    for (QChar& c : out)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'_';
    return out;
}

bool usable(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u"..";
}

} // namespace

QString safePathComponent(const QString& name, const QString& fallback) {
    const QString safe = cleaned(name);
    if (usable(safe)) return safe;
    const QString other = cleaned(fallback);
    return usable(other) ? other : QStringLiteral("item");
}

QString lastPathComponent(const QString& path) {
    // lastIndexOf gives -1 for a missing separator, so a path with neither starts at 0.
    const qsizetype separator = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(separator + 1);
}

} // namespace ombrel
