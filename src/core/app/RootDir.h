// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// The folder of the running executable, "/"-separated, ending with "/".
QString getExePath();

// The program's root folder, ending with "/": the executable's folder for a program
// unpacked into a folder of its own, or, for an installed program, the per-user
// application data folder, created when missing. Empty when neither is usable.
QString getMyRootDir();

// The per-user application data folder, ending with "/".
QString userDataRootDir();

// Whether `rootDir` is the per-user data folder rather than the program's own folder.
bool rootIsUserDataFolder(const QString& rootDir);

namespace detail {

// The root folder chosen for an executable folder: itself when the program is not an
// installed one and the folder is writable, else `fallback` (created when missing); both
// "/"-terminated. Empty when neither is usable.
QString chooseRootDir(const QString& exeDir, const QString& fallback);

} // namespace detail

} // namespace ombrel
