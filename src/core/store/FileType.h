// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1StringView>
#include <QStringView>

namespace ombrel {

// The kind of a vault item. The order is the sort order by type and must not change.
enum class FileType { na, dir, pic, mov, txt, pdf };

// The name stored in an item's description ("na", "dir", ...).
QLatin1StringView fileTypeName(FileType type);
// Any name that is not one of the six gives `na`.
FileType fileTypeFromName(QStringView name);

} // namespace ombrel
