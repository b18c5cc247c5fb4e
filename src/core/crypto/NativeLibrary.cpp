// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/NativeLibrary.h"

#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace ombrel {

// Finds the native library beside the running executable and resolves exports from it; the first
// lookup loads it into a shared static pointer, and a failed load leaves that pointer null for
// later lookups.
QString nativeLibraryPath() {
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).absolutePath() + QStringLiteral("/libkelbrin.so");
}

QFunctionPointer resolveNativeExport(const char* name) {
    static QLibrary* library = nullptr;
    static std::once_flag once;
    // Threads that arrive during the first load wait here, so none reads library half set.
    std::call_once(once, [] {
        auto* lib = new QLibrary(nativeLibraryPath()); // kept for the whole process
        if (lib->load()) library = lib;
        else delete lib;
    });
    return library ? library->resolve(name) : nullptr;
}

} // namespace ombrel
