// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/LicenseGroups.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

const QString mit = QStringLiteral(
    "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
    "of this software and associated documentation files (the \"Software\"), to deal\n"
    "in the Software without restriction.");
const QString bsd =
    QStringLiteral("Redistribution and use in source and binary forms, with or without\n"
                   "modification, are permitted provided that the following conditions are met.");

LicenseEntry entry(const QString& text, QStringList packages) {
    return {text, std::move(packages)};
}

// Keeps the order of the groups, so comparing the result checks the sequence of families as well
// as which ones exist.
QStringList familyNames(const std::vector<LicenseGroup>& groups) {
    QStringList names;
    for (const LicenseGroup& g : groups)
        names << g.name;
    return names;
}

TEST(MergeCopyrights, MergesYearsOfOneHolderAndKeepsOtherLines) {
    struct Case {
        const char* what;
        QStringList notices;
        // A merged line stands where its holder first appeared, and lines that cannot be merged
        // keep their own place.
        QStringList merged;
    };
    // Years collapse to the lowest and highest, closing any gaps: 2015 with 2018 and 2019 gives
    // 2015-2019, and 1998-2004 with 2011-2013 gives 1998-2013. Holders match regardless of case,
    // spacing or closing punctuation, and the first spelling is kept. "All rights reserved" is not
    // part of the holder: it is added once if either line had it, and a line holding nothing else
    // disappears.
    const Case cases[] = {
        {"the worked example",
         {QStringLiteral("Copyright 2015 The Authors. All rights reserved."),
          QStringLiteral("Copyright (c) 2018, 2019 the authors")},
         {QStringLiteral("Copyright (c) 2015-2019 The Authors. All rights reserved.")}},
        {"years out of order",
         {QStringLiteral("Copyright 2019 A"), QStringLiteral("Copyright 2017 A")},
         {QStringLiteral("Copyright (c) 2017-2019 A.")}},
        {"one year alone",
         {QStringLiteral("Copyright © 2020, 2020 Jane Doe.")},
         {QStringLiteral("Copyright (c) 2020 Jane Doe.")}},
        {"a range and a list",
         {QStringLiteral("Copyright (C) 1998-2004, 2011 – 2013 Foo Ltd,")},
         {QStringLiteral("Copyright (c) 1998-2013 Foo Ltd.")}},
        {"a leading comma after the years",
         {QStringLiteral("Portions Copyright 2001, , Bar")},
         {QStringLiteral("Copyright (c) 2001 Bar.")}},
        {"only all rights reserved goes",
         {QStringLiteral("All rights reserved."), QStringLiteral("all rights reserved")},
         {}},
        {"(c) without the word stays unchanged",
         {QStringLiteral("(c) 2020 X"), QStringLiteral("Copyright 2020 X")},
         {QStringLiteral("(c) 2020 X"), QStringLiteral("Copyright (c) 2020 X.")}},
        {"no years: unchanged, in place",
         {QStringLiteral("Copyright 2001 B"), QStringLiteral("Copyright The Qt Company Ltd."),
          QStringLiteral("Copyright 2003 b")},
         {QStringLiteral("Copyright (c) 2001-2003 B."),
          QStringLiteral("Copyright The Qt Company Ltd.")}},
        {"white space and case of holders",
         {QStringLiteral("Copyright 2010  Free   Software Foundation, Inc."),
          QStringLiteral("Copyright (c) 2012 free software foundation, inc. All Rights Reserved")},
         {QStringLiteral(
             "Copyright (c) 2010-2012 Free   Software Foundation, Inc. All rights reserved.")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergeCopyrights(c.notices), c.merged) << c.what;
}

TEST(GroupLicenses, TextsDifferingOnlyInSpacingLineBreaksOrCommentMarksAreOne) {
    QString rewrapped = mit;
    // The order matters: in the sample a line break separates "copy" and "of", so the second
    // replacement finds its match only after the first has turned breaks into spaces.
    rewrapped.replace(u'\n', u' ')
        .replace(QStringLiteral("copy of"), QStringLiteral("copy\n\n\n\n   of"));
    // Each line gets a leading comment star and trailing blanks, so this copy matches the plain
    // text only if both are ignored.
    QString commented;
    for (const QString& line : mit.split(u'\n'))
        commented += QStringLiteral(" * ") + line + QStringLiteral("   \n");
    const auto groups = groupLicenses({
        entry(QStringLiteral("Copyright (c) 2019 QCoro authors\n\n") + mit,
              {QStringLiteral("qcoro")}),
        entry(QStringLiteral("Copyright 2013 Niels\n") + rewrapped, {QStringLiteral("JSON")}),
        entry(QStringLiteral("// Copyright 2000 Someone\n") + commented,
              {QStringLiteral("another"), QStringLiteral("qcoro")}),
    });
    // Asserting the family and then the number of texts stops the test before it indexes into a
    // list that is too short.
    ASSERT_EQ(familyNames(groups), QStringList{QStringLiteral("MIT")});
    ASSERT_EQ(groups[0].texts.size(), 1u);
    const LicenseText& text = groups[0].texts[0];
    EXPECT_EQ(text.text, mit); // the first text seen is the one shown
    // Packages are sorted without regard to case, which puts "another" before "JSON", and "qcoro"
    // is listed once although two entries name it.
    EXPECT_EQ(text.packages, (QStringList{QStringLiteral("another"), QStringLiteral("JSON"),
                                          QStringLiteral("qcoro")}));
    // Notices follow the order of the entries and are not sorted; these three holders differ, so
    // nothing is merged. The comment mark before the third is gone.
    EXPECT_EQ(text.copyrights, (QStringList{QStringLiteral("Copyright (c) 2019 QCoro authors."),
                                            QStringLiteral("Copyright (c) 2013 Niels."),
                                            QStringLiteral("Copyright (c) 2000 Someone.")}));
    EXPECT_EQ(groups[0].packages, text.packages);
}

TEST(GroupLicenses, NoticeLinesLeaveTheTextAndLongOnesStay) {
    // The words before the filler take 23 characters, and 377 more make 400, the shortest length
    // in this test that is treated as licence text.
    const QString longLine =
        QStringLiteral("Copyright 2001 holders ") + QString(377, u'x'); // 400 characters
    // At 399 characters this line is still taken as a notice, so the two lines check both sides of
    // the limit.
    const QString longestNotice = longLine.chopped(1);
    const auto groups =
        groupLicenses({entry(longestNotice +
                                 QStringLiteral("\nCopyright: 2001 A\n"
                                                "(c) 2002 B\n"
                                                "All Rights Reserved\n"
                                                "Copyright notice text continues here\n") +
                                 longLine + u'\n' + bsd,
                             {QStringLiteral("pkg")})});
    ASSERT_EQ(familyNames(groups), QStringList{QStringLiteral("BSD")});
    const LicenseText& text = groups[0].texts[0];
    EXPECT_EQ(text.text,
              QStringLiteral("Copyright notice text continues here\n") + longLine + u'\n' + bsd);
    // Only the first notice is rewritten, with its 376 filler characters (399 less 23) and a full
    // stop. A colon after the word, or "(c)" without the word, leaves a line as it was.
    EXPECT_EQ(
        text.copyrights,
        (QStringList{QStringLiteral("Copyright (c) 2001 holders ") + QString(376, u'x') + u'.',
                     QStringLiteral("Copyright: 2001 A"), QStringLiteral("(c) 2002 B")}));
}

TEST(GroupLicenses, FamiliesComeInTheirFixedOrderAndEmptyOnesHaveNoCard) {
    const QString lgpl =
        QStringLiteral("This library is free software; you can redistribute it under the terms of "
                       "the GNU Lesser General Public License.");
    // The entries come in a different order from the families expected below, so passing by
    // keeping the input order is not possible.
    const auto groups = groupLicenses({
        entry(QStringLiteral("Something proprietary-free but unusual."), {QStringLiteral("odd")}),
        entry(lgpl, {QStringLiteral("a")}), entry(lgpl, {QStringLiteral("b")}),
        entry(lgpl, {QStringLiteral("c")}), entry(mit, {QStringLiteral("m")}),
        entry(QStringLiteral("Licensed under the Apache License, Version 2.0"),
              {QStringLiteral("ap")}),
        entry(QString(), {QStringLiteral("nothing")}), // no text, no notices: left out
    });
    // LGPL comes third despite having the most packages, so the order of families does not depend
    // on use. Mozilla and BSD have no entries here and therefore no group.
    EXPECT_EQ(familyNames(groups),
              (QStringList{QStringLiteral("Apache License 2.0"), QStringLiteral("MIT"),
                           QStringLiteral("GNU LGPL / GPL"), QStringLiteral("Other")}));
    EXPECT_EQ(groups[2].packages,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // The entry with neither text nor notices is dropped entirely; otherwise its package would be
    // listed here next to "odd".
    EXPECT_EQ(groups[3].packages, QStringList{QStringLiteral("odd")});
}

TEST(GroupLicenses, ANoticeWithoutTextStillCountsAndTextsSortByUse) {
    // One more sentence makes this a different text of the same family, so the MIT group must hold
    // two texts.
    const QString otherMit = mit + QStringLiteral(" Also something else.");
    const auto groups = groupLicenses({
        entry(otherMit, {QStringLiteral("solo")}),
        entry(QStringLiteral("Copyright 2001 Only A Notice"), {QStringLiteral("noticeonly")}),
        entry(mit, {QStringLiteral("Beta"), QStringLiteral("alpha")}),
        entry(mit, {QStringLiteral("gamma"), QStringLiteral("alpha")}),
    });
    ASSERT_EQ(familyNames(groups), (QStringList{QStringLiteral("MIT"), QStringLiteral("Other")}));
    ASSERT_EQ(groups[0].texts.size(), 2u);
    // This text comes first although its entry came later, because three packages use it and only
    // one uses the other. The package "alpha" is in both of its entries but is listed once.
    EXPECT_EQ(
        groups[0].texts[0].packages,
        (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma")}));
    EXPECT_EQ(groups[0].texts[1].packages, QStringList{QStringLiteral("solo")});
    // The group's list joins the packages of all its texts and is sorted as a whole.
    EXPECT_EQ(groups[0].packages, (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                               QStringLiteral("gamma"), QStringLiteral("solo")}));
    ASSERT_EQ(groups[1].texts.size(), 1u);
    // An entry with only a notice keeps an empty text, and with no wording to go by it falls into
    // Other.
    EXPECT_EQ(groups[1].texts[0].text, QString());
    EXPECT_EQ(groups[1].texts[0].copyrights,
              QStringList{QStringLiteral("Copyright (c) 2001 Only A Notice.")});
}

TEST(GroupLicenses, FamilyRules) {
    // Where a key fits two families, the expected one shows which wins: GNU over Apache, Apache
    // over Mozilla, and MIT over BSD. This precedence is separate from the display order, where
    // Apache comes before GNU. The keys are all in lower case, and one that fits no rule gives
    // Other.
    const std::pair<const char*, const char*> cases[] = {
        {"gnu lesser general public license", "GNU LGPL / GPL"},
        {"gnu library general public license", "GNU LGPL / GPL"},
        {"see lgpl-2.1", "GNU LGPL / GPL"},
        {"gnu general public license, with the apache license", "GNU LGPL / GPL"},
        {"apache license version 2.0 and the mozilla public license", "Apache License 2.0"},
        {"mozilla public license 2.0", "Mozilla Public License"},
        {"permission is hereby granted, free of charge, redistribution and use in source and "
         "binary forms",
         "MIT"},
        {"distributed under a bsd-style license", "BSD"},
        {"public domain", "Other"},
    };
    for (const auto& [key, family] : cases)
        EXPECT_EQ(detail::kind(QString::fromUtf8(key)), QString::fromUtf8(family)) << key;
}

} // namespace
} // namespace ombrel
