#pragma once

#include <QString>

class QFileDevice;

namespace ombrel {

// Puts a written file's data on disk (flush, then fsync); false when that fails.
bool syncFile(QFileDevice& file);

// Puts a folder's entries on disk, so a rename or deletion in it survives a power loss.
void syncFolder(const QString& folder);

// Replaces `target` by `source` in one step (rename(2) overwrites atomically) and
// then syncs the folder; `source` must already be synced. False when the rename fails.
bool replaceFile(const QString& source, const QString& target);

// Renames a file or folder and syncs the folder that holds it. False when the rename fails.
bool renameDurably(const QString& from, const QString& to);

// Deletes the file if it exists; errors are ignored.
void _deleteQuietly(const QString& path);

} // namespace ombrel
