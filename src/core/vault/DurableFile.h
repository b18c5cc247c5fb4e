// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QFileDevice;

namespace ombrel {

// Puts a written file's data on disk (flush, then fsync); false when that fails.
bool syncFile(QFileDevice& file);

// Starts writing a file's data to disk without waiting, so the disk works while the
// next file is prepared; a later syncFilesTogether then mostly waits for work already
// under way. Durability still comes from that sync alone.
void startWriteBack(QFileDevice& file);

// Puts the data of many written files on disk at once: one sync of each file system
// that holds them instead of one journal commit per file. False when a file cannot be
// opened or a sync fails.
bool syncFilesTogether(const QStringList& paths);

// Puts a folder's entries on disk, so a rename or deletion in it survives a power loss.
void syncFolder(const QString& folder);

// Replaces `target` by `source` in one step (rename(2) overwrites atomically);
// `source` must already be synced. The folder is not synced here: a job that
// replaces many files syncs their folders once (syncFoldersOf) before it records
// that it is done, which keeps it from paying a journal commit per file.
bool replaceFile(const QString& source, const QString& target);

// Syncs the folder of every path, each folder once.
void syncFoldersOf(const QStringList& paths);

// Renames a file or folder and syncs the folder that holds it. False when the rename fails.
bool renameDurably(const QString& from, const QString& to);

namespace detail {

// Deletes the file if it exists; errors are ignored.
void deleteQuietly(const QString& path);

} // namespace detail

} // namespace ombrel
