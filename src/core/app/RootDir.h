#pragma once

#include <QString>

namespace ombrel {

// The folder of the running executable, "/"-separated, ending with "/".
QString getExePath();

// The program's root folder, ending with "/": the executable's folder, or, when that
// folder cannot be written (an installed program), the per-user application data
// folder, created when missing. Empty when neither is usable.
QString getMyRootDir();

// The root folder chosen for an executable folder: itself when writable, else
// `fallback` (created when missing); both "/"-terminated. Empty when neither is usable.
QString _chooseRootDir(const QString& exeDir, const QString& fallback);

} // namespace ombrel
