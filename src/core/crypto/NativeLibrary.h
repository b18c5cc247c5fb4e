// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFunctionPointer>
#include <QString>

namespace ombrel {

// The native library's file, looked for next to the running executable only
// (never on a search path, so no other copy can be picked up).
QString nativeLibraryPath();

// Looks an export of the native library up; null when the library or the export
// is missing. The library is loaded at most once per process.
QFunctionPointer resolveNativeExport(const char* name);

} // namespace ombrel
