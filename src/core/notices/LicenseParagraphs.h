// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

namespace ombrel {

// A paragraph of a licence text as the licences screen lays it out.
struct LicenseParagraph {
    QString text;
    int indent = 0; // levels of 16 pixels
    bool centred = false;

    bool operator==(const LicenseParagraph&) const = default;
};

// Splits a licence text with hard line breaks into flowing paragraphs. A blank line or a
// form feed ends a paragraph, and so does a line indented deeper than the one before
// it (a heading, an indented block), and a rule ("-----") is one of its own. A list item
// starts a paragraph: a bullet ("*", "-"...) always, a count ("1.", "a)", "(ii)"...)
// after a line that ends a clause; its wrapped lines go on with it however deep they
// hang. A paragraph's first line gives its level: one per three leading spaces (a tab
// counts eight), and a line that is no item and lies deeper than ten spaces is centred,
// as licence titles are. A "[" opening a line counts as one more space, so that the
// bracketed note at the top of the LGPL, whose next lines are indented by one, stays
// whole. A text quoted from a comment block (every line opening with "*", "#", "//" or
// ";") is read without that column.
std::vector<LicenseParagraph> splitLicenseParagraphs(const QString& text);

} // namespace ombrel
