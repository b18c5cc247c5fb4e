// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace ombrel {

// One licence text and the names of the packages it applies to.
struct LicenseEntry {
    QString text;
    QStringList packages;

    bool operator==(const LicenseEntry&) const = default;
};

using LicenseEntries = std::vector<LicenseEntry>;

} // namespace ombrel
