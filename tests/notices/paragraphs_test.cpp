// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "core/notices/LicenseGroups.h"
#include "core/notices/LicenseParagraphs.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/NoticeFile.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ombrel {

// Checks how splitLicenseParagraphs() turns hard-wrapped licence texts into paragraphs, each with
// its text, an indent level and a centred flag. One test goes through a table of small samples
// with exact results; the other runs the splitter over the BSD texts the program ships and checks
// that no two clauses run together. GoogleTest finds this printer by argument-dependent lookup, so
// it has to stay in the namespace of LicenseParagraph and outside the unnamed one. With it, a
// failed comparison shows all three fields.
void PrintTo(const LicenseParagraph& p, std::ostream* os) {
    *os << '{' << p.text.toStdString() << ", " << p.indent << (p.centred ? ", centred}" : "}");
}

namespace {

using P = LicenseParagraph;

// The samples set out what opens a paragraph: a blank line, a form feed, a deeper line after plain
// text, or an item mark such as "1.", "a)", "iv." or "*". A shallower line without a mark goes on
// with the paragraph, and so does a deeper line below an item, as in "* Neither the name\n
// may be used."
TEST(LicenseParagraphs, SplitsAsLicenceTextsAreWritten) {
    struct Case {
        // Printed when the case fails, so it should name the rule that the sample stands for.
        const char* what;
        // Spaces, tabs and line breaks count here: they are all the splitter has to go by for
        // levels and paragraph ends.
        const char* text;
        // Stays empty for a text of blank lines only: no paragraph is made, not even an empty one.
        std::vector<P> paragraphs;
    };
    // In these samples up to two leading spaces give level 0, three or four give 1, and six spaces
    // or a tab, which counts eight, give 2. A centred title has level 0 however far it is
    // indented. Some samples come in opposing pairs: the stars of a quoted comment block are
    // removed while those of a plain bullet list stay, and "1." opens a clause while the "7." that
    // was wrapped after "section" does not. A change to one rule should be checked against its
    // counterpart.
    const Case cases[] = {
        {"hard-wrapped lines flow into one paragraph; a blank line ends it",
         "Permission is hereby\ngranted.\n\nTHE SOFTWARE IS\nPROVIDED \"AS IS\".",
         {{"Permission is hereby granted.", 0, false},
          {"THE SOFTWARE IS PROVIDED \"AS IS\".", 0, false}}},
        {"centred titles, then numbered clauses indented by three",
         "                 GNU LESSER GENERAL PUBLIC LICENSE\n                   Version 3\n\n"
         "  0. Additional Definitions.\n\n   1. First clause\n   goes on.\n      a) deeper item\n  "
         " back",
         {{"GNU LESSER GENERAL PUBLIC LICENSE", 0, true},
          {"Version 3", 0, true},
          {"0. Additional Definitions.", 0, false},
          {"1. First clause goes on.", 1, false},
          {"a) deeper item back", 2, false}}},
        {"a deeper line starts a new paragraph, a shallower one goes on",
         "Conditions:\n    * one\n  and two\n",
         {{"Conditions:", 0, false}, {"* one and two", 1, false}}},
        {"the bracketed note of the LGPL stays whole",
         "[This is the first released version of the Lesser GPL.  It also counts\n"
         " as the successor of the GNU Library Public License, version 2.]",
         {{"[This is the first released version of the Lesser GPL.  It also counts as the "
           "successor of the GNU "
           "Library Public License, version 2.]",
           0, false}}},
        {"tabs count eight, form feeds and white-space lines end paragraphs",
         "\tIndented\fNext page\n   \nlast\r\n",
         {{"Indented", 2, false}, {"Next page", 0, false}, {"last", 0, false}}},
        {"nothing", "\n\n  \n", {}},
        {"numbered clauses at the margin, their wrapped lines hanging under the text",
         "are met:\n1. Redistributions of source code must retain the above copyright\n"
         "   notice, this list.\n2. Redistributions in binary form\n   must reproduce.",
         {{"are met:", 0, false},
          {"1. Redistributions of source code must retain the above copyright notice, this "
           "list.",
           0, false},
          {"2. Redistributions in binary form must reproduce.", 0, false}}},
        {"bullets whose wrapped lines hang deeper than their text",
         "   * Redistributions of source code must retain\n       this list.\n"
         "   * Neither the name\n       may be used.",
         {{"* Redistributions of source code must retain this list.", 1, false},
          {"* Neither the name may be used.", 1, false}}},
        {"dashes whose wrapped lines go back to the margin",
         "- Redistributions of source code must retain the above copyright\n"
         "notice, this list.\n- Neither the name\nof the author.",
         {{"- Redistributions of source code must retain the above copyright notice, this "
           "list.",
           0, false},
          {"- Neither the name of the author.", 0, false}}},
        {"items marked by letters, Roman numbers and section numbers",
         "    a) first\n    goes on;\n    (b) second, and\n    iv. fourth.\n1.1. \"Contributor\"\n"
         "    means each",
         {{"a) first goes on;", 1, false},
          {"(b) second, and", 1, false},
          {"iv. fourth.", 1, false},
          {"1.1. \"Contributor\" means each", 0, false}}},
        {"a text quoted from a comment block is read without its column of marks",
         "* are met:\n*\n* 1. Redistributions of source code\n*    notice, this list.\n"
         "* 2. Redistributions in binary\n*    form.",
         {{"are met:", 0, false},
          {"1. Redistributions of source code notice, this list.", 0, false},
          {"2. Redistributions in binary form.", 0, false}}},
        {"a C comment after a line of prose, its fences and marks away",
         "The MIT license.\n/*\n *\n * Permission is granted to any person\n * obtaining a copy.\n"
         " *\n * THE SOFTWARE IS PROVIDED. */",
         {{"The MIT license.", 0, false},
          {"Permission is granted to any person obtaining a copy.", 0, false},
          {"THE SOFTWARE IS PROVIDED.", 0, false}}},
        {"a box of stars and underlined headings",
         "**********\n*  6. Disclaimer of Warranty   *\n*  -------------------------  *\n"
         "*                              *\n*  Covered Software is given   *\n"
         "*  under this License.         *\n**********\n\n8. Litigation\n-------------\n"
         "Any litigation.",
         {{"6. Disclaimer of Warranty", 0, false},
          {"-------------------------", 0, false},
          {"Covered Software is given under this License.", 0, false},
          {"8. Litigation", 0, false},
          {"-------------", 0, false},
          {"Any litigation.", 0, false}}},
        {"a number wrapped to the start of a line opens no item",
         "    b) conditions added under section\n    7.  This requirement\n    modifies.",
         {{"b) conditions added under section 7.  This requirement modifies.", 1, false}}},
        {"a column of bullets is a list, not a comment block",
         "* One thing\n* Another thing",
         {{"* One thing", 0, false}, {"* Another thing", 0, false}}},
        {"words that only look like marks go on with the sentence",
         "see the notes,\ne.g. the second; the years\n2011 and later. In\nI.e. words",
         {{"see the notes, e.g. the second; the years 2011 and later. In I.e. words", 0, false}}},
    };
    // A failed case does not stop the loop, so one run shows every sample that a change to the
    // splitter affects.
    for (const Case& c : cases)
        EXPECT_EQ(splitLicenseParagraphs(QString::fromUtf8(c.text)), c.paragraphs) << c.what;
}

// Every BSD text the program ships shows each of its clauses as a paragraph of its own:
// no paragraph holds a second clause, nor starts elsewhere than at its clause's mark.
TEST(LicenseParagraphs, TheShippedBsdClausesAreParagraphsOfTheirOwn) {
    LicenseEntries entries;
    // Reads the notice files directly and groups them in this thread, without the registry, so
    // nothing has to be registered first.
    for (const QString& file : noticeFiles()) {
        LicenseEntries read = test::await(licenseEntries(file));
        entries.insert(entries.end(), read.begin(), read.end());
    }
    std::vector<LicenseGroup> groups = groupLicenses(entries);
    const auto bsd = std::find_if(groups.begin(), groups.end(),
                                  [](const LicenseGroup& g) { return g.name == "BSD"; });
    // Without a BSD family there would be no texts to look at, and the iterator must not be
    // dereferenced.
    ASSERT_NE(bsd, groups.end());
    // Finds the opening words of a clause anywhere in a paragraph. The capital letter and the "of"
    // or "in" keep out other uses of the word.
    static const QRegularExpression clause(QStringLiteral("Redistributions (of|in) "));
    // Accepts a mark at the very start: one to three letters or digits, with or without an opening
    // bracket, closed by "." or ")", or else a single "*", "o" or "-". "1. Redistributions of",
    // "(b) Redistributions in" and "* Redistributions of" match; "see 1. Redistributions of" does
    // not, as text stands before the mark.
    static const QRegularExpression markedClause(
        QStringLiteral("^(\\(?\\w{1,3}[.)]|[*o-]) +Redistributions (of|in) "));
    int clauses = 0;
    for (const LicenseText& text : bsd->texts)
        for (const LicenseParagraph& p : splitLicenseParagraphs(text.text)) {
            // A count of 2 means that two clauses flowed into one paragraph. Paragraphs without a
            // clause, such as the disclaimer, are skipped.
            const qsizetype count = p.text.count(clause);
            if (count == 0) continue;
            ++clauses;
            EXPECT_EQ(count, 1) << p.text.toStdString();
            // A clause without a mark is accepted too, as long as the paragraph starts with it;
            // text from the line before would break both conditions.
            EXPECT_TRUE(markedClause.match(p.text).hasMatch() ||
                        p.text.startsWith("Redistributions"))
                << p.text.toStdString();
        }
    // Proves that the loop found clauses at all, and more than two for each text on average: 10
    // texts need at least 21. If the expression stopped matching, the checks above would pass
    // without having run.
    EXPECT_GT(clauses, 2 * int(bsd->texts.size()));
}

} // namespace
} // namespace ombrel
