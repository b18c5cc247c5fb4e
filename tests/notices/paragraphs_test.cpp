#include "core/notices/LicenseParagraphs.h"

#include <gtest/gtest.h>

namespace ombrel {

void PrintTo(const LicenseParagraph& p, std::ostream* os) {
    *os << '{' << p.text.toStdString() << ", " << p.indent << (p.centred ? ", centred}" : "}");
}

namespace {

using P = LicenseParagraph;

TEST(LicenseParagraphs, SplitsAsLicenceTextsAreWritten) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<P> paragraphs;
    };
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
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitLicenseParagraphs(QString::fromUtf8(c.text)), c.paragraphs) << c.what;
}

} // namespace
} // namespace ombrel
