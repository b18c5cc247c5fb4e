// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/MathFieldController.h"
#include "core/calc/ResultLine.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace ombrel;
using namespace Qt::StringLiterals;

namespace {

// Walks the tree and checks every link between rows and pieces; true when the cursor's
// row was met on the way and its position lies inside that row.
bool checkRow(const MathFieldController& field, const MathRow& row, int& cursorRowsMet) {
    // Feeds the calculator field 100000 random sequences of 1 to 30 keys, some from its own key
    // pages and some typed, and checks that nothing breaks it. After each key the walk here
    // compares the links between rows and pieces by address, and the caller requires that the
    // cursor's row was met exactly once. At the end of a sequence the field's text goes through
    // resultLine, whose answer must fit a fixed pattern.
    if (&row == &field.cursorRow()) {
        ++cursorRowsMet;
        EXPECT_GE(field.cursorIndex(), 0);
        EXPECT_LE(field.cursorIndex(), row.size());
    }
    for (const auto& piece : row.pieces) {
        // Stopping early leaves later rows unvisited, so the cursor count means something only
        // when the walk returns true.
        if (piece->parent != &row) return false;
        // Text has no slots, a power or square root has one, and the rest (fraction, nth root,
        // log) have two. A new kind would be taken as having two until it is added here.
        const int expectedSlots =
            piece->kind == PieceKind::text                                            ? 0
            : piece->kind == PieceKind::power || piece->kind == PieceKind::squareRoot ? 1
                                                                                      : 2;
        if (piece->slotCount() != expectedSlots) return false;
        for (int i = 0; i < piece->slotCount(); ++i) {
            if (piece->slot(i).owner != piece.get()) return false;
            if (!checkRow(field, piece->slot(i), cursorRowsMet)) return false;
        }
    }
    return true;
}

struct TypedEvent {
    int key;
    QString text;
};

std::vector<TypedEvent> keyboardEvents() {
    std::vector<TypedEvent> events;
    // Covers the printable ASCII characters. Qt's key codes for letters are those of the capitals,
    // so "a" is sent as key 0x41 with the text "a".
    for (char16_t c = 0x20; c < 0x7f; ++c)
        events.push_back({QChar(c).toUpper().unicode(), QString(QChar(c))});
    events.push_back({Qt::Key_unknown, u"°"_s});
    events.push_back({Qt::Key_unknown, u"Dead"_s});
    // These carry no text, so the field can tell them only by their key code.
    for (int key : {Qt::Key_Backspace, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down,
                    Qt::Key_Return, Qt::Key_Enter, Qt::Key_Delete, Qt::Key_Dead_Circumflex})
        events.push_back({key, QString()});
    return events;
}

TEST(CalcFuzz, RandomKeySequencesKeepTheTreeWholeAndAlwaysGiveAResult) {
    // Infinity is accepted only without a sign or degree unit, and an exponent must have its sign.
    const QRegularExpression resultPattern(
        u"^(Invalid input|Infinity|(NaN|-?\\d+(\\.\\d+)?(e[+-]\\d+)?)(°[CF])?)$"_s);
    const std::vector<TypedEvent> events = keyboardEvents();
    // Indexed by the page's number, so the two pages must be 0 and 1. The pointers are used long
    // after the loop below, so the rows from keyRows must stay in place.
    std::vector<const CalcKey*> keys[2];
    for (KeyPage page : {KeyPage::calculator, KeyPage::letters})
        for (const KeyRow& row : keyRows(page))
            for (const CalcKey& key : row)
                keys[int(page)].push_back(&key);

    // A fixed seed repeats the same sequences with the same standard library, so a reported
    // sequence number can be run again.
    std::mt19937 rng(20260923);
    std::uniform_int_distribution<int> length(1, 30);
    std::uniform_int_distribution<int> percent(0, 99);
    int invalid = 0;
    int values = 0;
    for (int sequence = 0; sequence < 100000; ++sequence) {
        MathFieldController field;
        const int n = length(rng);
        for (int step = 0; step < n; ++step) {
            if (percent(rng) < 80) {
                // The page is read at each step because a key may have switched it.
                const auto& pageKeys = keys[int(field.page())];
                field.pressKey(*pageKeys[rng() % pageKeys.size()]);
            } else {
                const TypedEvent& e = events[rng() % events.size()];
                field.typeKey(e.key, e.text);
            }
            int cursorRowsMet = 0;
            ASSERT_TRUE(checkRow(field, field.root(), cursorRowsMet)) << "sequence " << sequence;
            ASSERT_EQ(cursorRowsMet, 1) << "cursor outside the tree, sequence " << sequence;
        }
        const QString value = field.value();
        const QString result = resultLine(value, resultTexts());
        // An empty field must give an empty line, and a field with content must never give one.
        ASSERT_EQ(result.isEmpty(), value.isEmpty()) << value.toStdString();
        if (value.isEmpty()) continue;
        ASSERT_TRUE(resultPattern.match(result).hasMatch())
            << value.toStdString() << " -> " << result.toStdString();
        // The pattern would let "-0" through, so it is ruled out separately.
        ASSERT_NE(result, u"-0"_s) << value.toStdString();
        (result == u"Invalid input"_s ? invalid : values) += 1;
    }
    // The sequences reach both outcomes, so the checks above saw real values too.
    EXPECT_GT(values, 1000);
    EXPECT_GT(invalid, 1000);
}

} // namespace
