// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ombrel {

// Why a source cannot become an item. The texts are the messages' (AddMessages).
enum class SourceProblem {
    none,
    gone,        // not there (any more)
    unreadable,  // no permission, or a read failed
    empty,       // a file of 0 bytes
    badName,     // a name that is not valid UTF-8: it could not be stored or restored
    notAFile,    // a device, pipe or socket
    folderLink,  // a link to a folder inside an added folder: not followed, it could loop
    changed,     // its size or time changed while it was read
    diskFull,
    writeFailed,
};

// One item of an add run, in the order the items are added: a folder comes before
// everything below it.
struct AddSourceItem {
    QString path;  // absolute, "/"-separated: the source and the item's origFileName
    QString name;  // below the folder of the chosen source ("Holidays/beach.jpg")
    bool isDir = false;
    int parent = -1;  // the folder item it goes into (an index of the plan); -1: the run's folder
    qint64 size = 0;  // a file's size as listed
    qint64 modifiedMs = 0; // its modification time as listed (milliseconds since 1970)
    SourceProblem problem = SourceProblem::none;
};

// The items for the chosen sources: each source, and for a folder its tree below it
// in listing order (folders first, then files, each by name as a file manager sorts
// them). Links to files are followed; links to folders below a chosen folder are not.
// Entries whose names are not valid UTF-8 are listed with that problem and nothing of
// them is read. Blocking: for a worker.
QList<AddSourceItem> planAddSources(const QStringList& sources);

} // namespace ombrel
