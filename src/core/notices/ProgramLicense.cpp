// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/ProgramLicense.h"

#include "core/Errors.h"

namespace ombrel {

// Reads the program's notice file, passes it through the same grouping as other licences and
// returns the resulting group under the name of the entry's first package.
QCoro::Task<LicenseGroup> programLicense(QString folder) {
    const QString file = QString::fromLatin1(kProgramNoticeFile);
    auto reading = licenseEntries(file, folder);
    const LicenseEntries entries = co_await reading;
    std::vector<LicenseGroup> groups = groupLicenses(entries);
    // The entry count is tested first, because front() needs an entry.
    if (entries.size() != 1 || entries.front().packages.isEmpty() || groups.size() != 1)
        throw FormatError(file + QStringLiteral(" holds no single licence"));
    LicenseGroup own = std::move(groups.front());
    own.name = entries.front().packages.front();
    co_return own;
}

} // namespace ombrel
