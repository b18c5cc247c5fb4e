// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own licence: read from its notice file beside the others, and the same
// text as the LICENSE file at the root of the source tree.

#include "Await.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/app/S.h"
#include "core/notices/LicenseGroups.h"
#include "core/notices/NoticeFile.h"
#include "core/notices/ProgramLicense.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ProgramLicense, IsTheGplOfTheLicenseFileWithTheProgramsCopyright) {
    const QString licenseFile = QString::fromUtf8(test::readFile(OMBREL_LICENSE_FILE));
    // Has to come before the endsWith() check below, which would hold for any entry if the file
    // had been read as empty.
    ASSERT_TRUE(licenseFile.contains(QStringLiteral("Version 3, 29 June 2007")));
    // The notice file names the program and ends with the text of LICENSE.
    const LicenseEntries entries =
        test::await(licenseEntries(QString::fromLatin1(kProgramNoticeFile)));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().packages, QStringList{QStringLiteral("Ombrel")});
    // Trimmed because the parser drops the white space at the end of an entry.
    EXPECT_TRUE(entries.front().text.endsWith(licenseFile.trimmed()));

    const LicenseGroup own = test::await(programLicense());
    EXPECT_EQ(own.name, QStringLiteral("Ombrel"));
    EXPECT_EQ(own.packages, QStringList{QStringLiteral("Ombrel")});
    ASSERT_EQ(own.texts.size(), 1u);
    const LicenseText& text = own.texts.front();
    ASSERT_FALSE(text.copyrights.isEmpty());
    EXPECT_EQ(text.copyrights.first(), QStringLiteral("Copyright (c) 2026 Ombrel developers."));
    EXPECT_TRUE(text.text.simplified().startsWith(QStringLiteral(
        "This program is free software: you can redistribute it and/or modify it under the "
        "terms of the GNU General Public License as published by the Free Software Foundation, "
        "either version 3 of the License, or (at your option) any later version.")));
    EXPECT_TRUE(text.text.trimmed().endsWith(
        QStringLiteral("<https://www.gnu.org/licenses/why-not-lgpl.html>.")));
}

TEST(ProgramLicense, ANoticeFileWithoutOneLicenceFails) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // The folder is still empty here, so the file itself is missing. The next two cases write it
    // with two entries and then with none, and both are format errors: exactly one entry is
    // required.
    EXPECT_THROW(test::await(programLicense(folder)), FileSystemError);
    test::writeFile(folder + kProgramNoticeFile, "#### A\nText a\n#### B\nText b\n");
    EXPECT_THROW(test::await(programLicense(folder)), FormatError);
    test::writeFile(folder + kProgramNoticeFile, "no entry at all\n");
    EXPECT_THROW(test::await(programLicense(folder)), FormatError);
}

TEST(ProgramLicense, TheFamilyOtherIsNamedInTheUsersLanguage) {
    EXPECT_EQ(shownFamilyName(QStringLiteral("Other")), QStringLiteral("Other"));
    S::load(QStringLiteral("zh_CN"));
    // Both names are fetched while Chinese is loaded and compared once English is back; "MIT" has
    // to come through unchanged.
    const QString other = shownFamilyName(QStringLiteral("Other"));
    const QString mit = shownFamilyName(QStringLiteral("MIT"));
    S::load(QStringLiteral("en"));
    EXPECT_EQ(other, QStringLiteral("其他"));
    EXPECT_EQ(mit, QStringLiteral("MIT"));
}

} // namespace
} // namespace ombrel
