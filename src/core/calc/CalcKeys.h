// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace ombrel {

// The two pages of the on-screen keyboard; the layout key switches between them.
enum class KeyPage { calculator, letters };

enum class KeyAction {
    insert,      // adds `text` at the cursor
    letter,      // adds `text`, in upper case while shift is on
    fraction,    // fraction template taking the operand before the cursor ("÷" too)
    powerTwo,    // x²: power template holding 2, cursor after it
    power,       // xʸ: power template, cursor in the exponent
    squareRoot,  // the template, cursor in its slot
    nthRoot,     // the template, cursor in the index
    log,         // the template, cursor in the base
    previous,    // cursor one piece back, entering and leaving slots
    next,        // cursor one piece on, entering and leaving slots
    deletePiece, // removes the piece before the cursor
    layout,      // switches the page
    shift,       // toggles upper case for the letter keys
    submit,      // ⏎
};

struct CalcKey {
    QString name; // unique within its page ("7", "div", "sin", "a"); the same key on both pages
                  // has the same name
    KeyAction action = KeyAction::insert;
    QString text;  // what insert and letter keys add (letters in lower case)
    QString label; // what the key shows: TeX to typeset when labelIsTeX, else plain text
    bool labelIsTeX = false;
    int width = 1;     // in key widths; "⏎" takes two
    QStringList typed; // texts of the computer keyboard that reach this key, compared
                       // ignoring case

    // The label as shown, upper-case for letter keys while shift is on.
    QString labelFor(bool shifted) const;
};

using KeyRow = std::vector<CalcKey>;

// The rows of a page, top to bottom.
const std::vector<KeyRow>& keyRows(KeyPage page);

// The key of that name on the page, or null.
const CalcKey* findKey(KeyPage page, QStringView name);

} // namespace ombrel
