// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// A name taken from a vault database or a phone, made safe to use as one path
// component on this PC: separators and control characters become "_", and a
// name that would be empty, "." or ".." is replaced by `fallback` (made safe the
// same way, or "item" if it is no better).
QString safePathComponent(const QString& name, const QString& fallback);

// The last component of a path in either scheme: the text after the last "/" or
// "\", or the whole text when it has neither.
QString lastPathComponent(const QString& path);

} // namespace ombrel
