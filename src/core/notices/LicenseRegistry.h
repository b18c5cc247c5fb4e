// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseEntry.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrel {

// The program's licence registry: named sources of licence entries, read in the order
// they were added when the licences screen asks for them.
class LicenseRegistry {
public:
    using Source = std::function<QCoro::Task<LicenseEntries>()>;

    // Adds a source, or replaces the one of that name where it stands.
    static void addSource(const QString& name, Source source);
    static void removeSource(const QString& name);
    // The entries of every source in order; the first source that fails fails the read.
    static QCoro::Task<LicenseEntries> collect();
};

// The notice files shipped beside the program, in the order they are read.
const QStringList& noticeFiles();

// Adds the notice files (noticeFiles(), in order) as the source "notice files".
void registerThirdPartyLicenses();

} // namespace ombrel
