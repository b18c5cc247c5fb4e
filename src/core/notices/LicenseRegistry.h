#pragma once

#include "notices/LicenseEntry.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrel {

// The program's licence registry: sources of licence entries, read in the order they
// were added when the licences screen asks for them.
class LicenseRegistry {
public:
    using Source = std::function<QCoro::Task<LicenseEntries>()>;

    static void addSource(Source source);
    // The entries of every source in order; the first source that fails fails the read.
    static QCoro::Task<LicenseEntries> collect();
};

// The notice files shipped beside the program, in the order they are read.
const QStringList& noticeFiles();

// Adds the notice files (noticeFiles(), in order) as one source; only the first call adds it.
void registerThirdPartyLicenses();

} // namespace ombrel
