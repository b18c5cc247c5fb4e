// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// Where the program keeps its own files: process-wide configuration set once at
// start-up, not the state of any vault.
struct ProgramFolders {
    QString root;           // the program's root folder, ending with "/"; empty when none is usable
    QString defaultDataDir; // root + "encrypted_data"
    bool storageGranted = false;
};

const ProgramFolders& programFolders();
// Set once at start-up; tests set a temporary root.
void setProgramFolders(ProgramFolders folders);

} // namespace ombrel
