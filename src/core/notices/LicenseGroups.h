// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notices/LicenseEntry.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace ombrel {

// One distinct licence text, with every package that uses it and their merged
// copyright lines.
struct LicenseText {
    QStringList packages;
    QStringList copyrights;
    QString text;

    bool operator==(const LicenseText&) const = default;
};

// The texts of one licence family ("MIT", "BSD"...), most used first.
struct LicenseGroup {
    QString name;
    QStringList packages;
    std::vector<LicenseText> texts;

    bool operator==(const LicenseGroup&) const = default;
};

// The families in the order the licences screen shows them.
const QStringList& licenseFamilies();

// A family's name as the screens show it: "Other" in the user's language; the others
// are the licences' own names.
QString shownFamilyName(const QString& family);

// Groups the entries by family: texts that differ only in white space, line breaks or
// leading comment marks are one text, shown once, with the copyright lines of all of
// them merged. Families without texts are left out.
std::vector<LicenseGroup> groupLicenses(const LicenseEntries& entries);

// groupLicenses on a background worker.
QCoro::Task<std::vector<LicenseGroup>> groupLicensesOnWorker(LicenseEntries entries);

// Merges copyright lines of one holder into one line with the range of their years;
// a line that is only "All rights reserved." goes, any other line stays as it is.
QStringList mergeCopyrights(const QStringList& notices);

namespace detail {

// The family of a licence text's key (lower case, white space collapsed).
QString kind(const QString& key);

// Package names sorted case-insensitively.
void sortByName(QStringList& names);

// Patterns of the grouping, one set per thread that groups.
const QRegularExpression& commentMarks();
const QRegularExpression& notice();
const QRegularExpression& yearsHolder();
const QRegularExpression& reserved();

} // namespace detail

} // namespace ombrel
