// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace ombrel {

// Plain pieces carry their text ("7", "{\pi}", "\sin(", "\%", "×"); the others are
// templates whose slots are rows of their own.
enum class PieceKind {
    text,
    fraction,   // slots: numerator, denominator
    power,      // slot: exponent (the base is whatever stands before it)
    squareRoot, // slot: radicand
    nthRoot,    // slots: index, radicand
    log,        // slots: base, argument
};

struct MathPiece;

// A sequence of pieces: the whole field, or one slot of a template.
struct MathRow {
    MathPiece* owner = nullptr; // the template holding this slot; null for the field itself
    std::vector<std::unique_ptr<MathPiece>> pieces;

    int size() const { return static_cast<int>(pieces.size()); }
    const MathPiece& at(int i) const { return *pieces[static_cast<size_t>(i)]; }
};

struct MathPiece {
    PieceKind kind = PieceKind::text;
    QString text;                               // text pieces only
    std::vector<std::unique_ptr<MathRow>> rows; // the slots, in order
    MathRow* parent = nullptr;                  // the row this piece stands in

    bool isText(QStringView t) const { return kind == PieceKind::text && text == t; }
    int slotCount() const { return static_cast<int>(rows.size()); }
    MathRow& slot(int i) const { return *rows[static_cast<size_t>(i)]; }
};

std::unique_ptr<MathPiece> makeTextPiece(const QString& text);
// A template with all its slots empty.
std::unique_ptr<MathPiece> makeTemplate(PieceKind kind);

// Puts `piece` into `row` before position `index` and returns it.
MathPiece& insertPiece(MathRow& row, int index, std::unique_ptr<MathPiece> piece);
std::unique_ptr<MathPiece> takePiece(MathRow& row, int index);
int indexInRow(const MathPiece& piece);
int slotIndex(const MathRow& slot);

// The TeX text of a row's pieces (of the field itself: the field's value, "" when
// empty); every empty slot inside reads "\Box".
QString texText(const MathRow& row);
void appendTeX(const MathRow& row, QString& out);

} // namespace ombrel
