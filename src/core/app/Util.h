// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/ItemTime.h"

#include <QString>

namespace ombrel {

// "512 B", "1.50 KB", "10.0 MB", "150 MB": three significant digits, up to TB.
QString formatFileSize(qint64 bytes);
// "2024-03-05 14:07" from the time's own fields; "-" for a year of 1 or less.
QString formatDateTime(const ItemTime& time);
// "00:59", "01:00:00", "100:00:00".
QString durationToHMS(qint64 seconds);

bool isImage(const QString& name);
bool isVideoFile(const QString& name);
// The text after the last "/" or "\"; empty when there is no separator.
QString getFileName(const QString& path);
// From the last "." to the end; empty when there is no ".".
QString getFileExtName(const QString& name);
// The files below a folder, through all its sub-folders (links to folders are
// not followed). Throws FileSystemError when a folder cannot be listed.
qint64 countFiles(const QString& folder);

} // namespace ombrel
