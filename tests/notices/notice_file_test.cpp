// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/notices/LicenseGroups.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/NoticeFile.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Follows the notices from raw text to licence families. parseNoticeFile() turns headed sections
// into entries and puts in the included texts it is handed, licenseEntries() reads a file and its
// includes from a folder, and the registry gathers the entries of its sources for grouping. A
// missing include fails at either level: with a FormatError when the parser is not given it, with
// a FileSystemError when its file cannot be read. The asynchronous calls are run to their end by
// test::await(), and the shipped notices have to be registered before they are collected.
TEST(NoticeFile, ParsesEntriesWithIncludes) {
    // Covers the edges of the format: text before the first heading is dropped, the empty name
    // after a last ";" is ignored, and a heading needs the space after "####". An include needs
    // its "@" at the very start of the line, so " @not an include" stays text.
    const QString text = QStringLiteral("A header line\n"
                                        "#### Qt 6 ; qt6-base;\n"
                                        "Copyright (C) 2022 The Qt Company Ltd.   \n"
                                        "\n"
                                        "@LGPL-3  \n"
                                        "#### sqlite3\n"
                                        "  The author disclaims copyright.\t\n"
                                        " @not an include\n"
                                        "####no space, still text\n"
                                        "#### empty\n");
    EXPECT_EQ(noticeIncludes(text), QStringList{QStringLiteral("LGPL-3")});
    const LicenseEntries entries =
        parseNoticeFile(text, {{QStringLiteral("LGPL-3"), QStringLiteral("LGPL text\n")}});
    // White space goes from the end of each line and from both ends of an entry, but an inner line
    // keeps its leading space. A heading with nothing below it still gives an entry, with an empty
    // text.
    const LicenseEntries expected{
        {QStringLiteral("Copyright (C) 2022 The Qt Company Ltd.\n\nLGPL text"),
         {QStringLiteral("Qt 6"), QStringLiteral("qt6-base")}},
        {QStringLiteral(
             "The author disclaims copyright.\n @not an include\n####no space, still text"),
         {QStringLiteral("sqlite3")}},
        {QString(), {QStringLiteral("empty")}},
    };
    EXPECT_EQ(entries, expected);
}

TEST(NoticeFile, AMissingIncludeFailsTheFile) {
    try {
        parseNoticeFile(QStringLiteral("#### a\n@GPL-2 \n"), {});
        FAIL() << "parsed without its include";
    } catch (const FormatError& e) {
        // The blank after "@GPL-2" in the file is not part of the name in the message.
        EXPECT_EQ(e.message(), QStringLiteral("no @GPL-2"));
    }
}

TEST(NoticeFile, LoadsIncludesBesideTheFileAndFailsWhenOneIsMissing) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // Both entries include the same file; the second has nothing else, so its text must equal the
    // include.
    test::writeFile(folder + "n.txt", "#### x\nCopyright 2001 X\n@MIT\n#### y\n@MIT\n");
    test::writeFile(folder + "MIT", "Permission is hereby granted, free of charge.");
    const LicenseEntries entries = test::await(licenseEntries(QStringLiteral("n.txt"), folder));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].text, QStringLiteral("Permission is hereby granted, free of charge."));

    // The same notice file loaded a moment ago, so the failure that follows comes from the include
    // alone.
    QFile::remove(folder + "MIT");
    EXPECT_THROW(test::await(licenseEntries(QStringLiteral("n.txt"), folder)), FileSystemError);
    EXPECT_THROW(test::await(licenseEntries(QStringLiteral("absent.txt"), folder)),
                 FileSystemError);
}

// The notice files shipped with the program: every include is there, and the
// libraries the program is built from land in the families their licences belong to.
TEST(NoticeFile, ShippedFilesGroupIntoTheExpectedFamilies) {
    registerThirdPartyLicenses();
    const LicenseEntries entries = test::await(LicenseRegistry::collect());
    // A lower bound, so that a nearly empty collection cannot slip through the loops below, which
    // pass when there is nothing to check.
    ASSERT_GT(entries.size(), 20u);
    const auto groups = test::await(groupLicensesOnWorker(entries));
    QStringList names;
    for (const LicenseGroup& g : groups)
        names << g.name;
    // The families come in their fixed order, and the libraries' licences fill the main ones.
    QStringList inOrder = licenseFamilies();
    // Removes the families without a group from the full list. With A, B, C in the list and groups
    // for A and C, "A, C" is left; groups in the order C, A, or a group the list doesn't know,
    // would make the comparison fail.
    inOrder.removeIf([&](const QString& family) { return !names.contains(family); });
    EXPECT_EQ(names, inOrder);
    for (const char* family : {"Apache License 2.0", "BSD", "MIT", "GNU LGPL / GPL"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(family))) << family;
    // Gives every family that holds the package, since one package may come with texts of several
    // licences. The table below therefore asks only that the expected family is among them.
    const auto familyOf = [&](const QString& package) {
        QStringList found;
        for (const LicenseGroup& g : groups)
            if (g.packages.contains(package)) found << g.name;
        return found;
    };
    const std::pair<const char*, const char*> expected[] = {
        {"qcoro", "MIT"},
        {"nlohmann-json3", "MIT"},
        {"qt6-base", "GNU LGPL / GPL"},
        {"ffmpeg", "GNU LGPL / GPL"},
        {"openssl", "Apache License 2.0"},
        {"qr-code-generator", "MIT"},
        {"argon2", "Apache License 2.0"},
    };
    for (const auto& [package, family] : expected)
        EXPECT_TRUE(familyOf(QString::fromUtf8(package)).contains(QString::fromUtf8(family)))
            << package << " is in "
            << familyOf(QString::fromUtf8(package)).join(u'|').toStdString();
    // Every text is shown once: no two texts of a family have the same key.
    for (const LicenseGroup& g : groups) {
        // A new set for each family: the same text may appear in two families, but not twice in
        // one.
        QSet<QString> keys;
        for (const LicenseText& t : g.texts) {
            const QString key = t.text.simplified().toLower();
            // Empty texts are exempt, so several of them may stand in one family.
            EXPECT_FALSE(keys.contains(key) && !key.isEmpty()) << g.name.toStdString();
            keys.insert(key);
        }
    }
}

} // namespace
} // namespace ombrel
