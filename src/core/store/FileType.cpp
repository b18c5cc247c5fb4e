// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/FileType.h"

#include <array>

namespace ombrel {

namespace {
// Indexed by the enum's value in both directions, so the order must match FileType: "pic" is at
// index 2, as FileType::pic is 2.
constexpr std::array<QLatin1StringView, 6> kNames = {
    QLatin1StringView("na"),  QLatin1StringView("dir"), QLatin1StringView("pic"),
    QLatin1StringView("mov"), QLatin1StringView("txt"), QLatin1StringView("pdf")};
}

QLatin1StringView fileTypeName(FileType type) {
    // The value is the index, so it must be an enumerator.
    return kNames[std::size_t(type)];
}

FileType fileTypeFromName(QStringView name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return FileType(i);
    return FileType::na;
}

} // namespace ombrel
