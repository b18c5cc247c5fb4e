// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/app/ProgramFolders.h"

namespace ombrel {

namespace {

// Holds the one process-wide value, created with an empty root on first use and replaced whole by
// the setter.
ProgramFolders& folders() {
    static ProgramFolders current;
    return current;
}

} // namespace

const ProgramFolders& programFolders() {
    return folders();
}

void setProgramFolders(ProgramFolders value) {
    folders() = std::move(value);
}

} // namespace ombrel
