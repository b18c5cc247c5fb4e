// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"
#include "core/store/Persistence.h"

#include <QList>
#include <QString>

namespace ombrel {

struct MoveCounts {
    int moved = 0;
    int skipped = 0; // refused (already there, or a folder into its own subtree) or failed
};

// Moves cut entries of a vault on this PC into the folder `dest` (the vault root or
// a folder below it), one after the other in the given order: the entry is renamed
// to dest/<fileID>, its row gets the new parent, and the entry (its path, parent and
// position updated) is appended to `shown`, the list of `dest`.
//
// An entry already in `dest`, or a folder moved into itself or below itself, is
// left alone: renaming it would target its own path or its own subtree. An entry
// whose rename or row update fails is skipped (a failed row update puts the entry
// back where it was, so no entry is ever left without a listed row) and the others
// go on.
MoveCounts moveEntriesInto(const QList<CurDirEntry>& entries, const QString& dest, Persistence& db,
                           QList<CurDirEntry>& shown);

} // namespace ombrel
