// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/calc/MathTree.h"

#include <algorithm>

namespace ombrel {

namespace {

// Builds and edits a tree of formula pieces and writes it out as TeX. Rows own pieces and template
// pieces own rows, both through unique_ptr, while the raw owner and parent pointers lead back up.
// makeTemplate sets owner; insertPiece and takePiece keep parent in step with the row that holds
// the piece. Writing is a mutual recursion: appendTeX walks a row and calls appendSlot for a
// template's slots, which calls appendTeX again for a slot that has pieces.
int slotCountOf(PieceKind kind) {
    switch (kind) {
    case PieceKind::text:
        return 0;
    case PieceKind::power:
    case PieceKind::squareRoot:
        return 1;
    case PieceKind::fraction:
    case PieceKind::nthRoot:
    case PieceKind::log:
        return 2;
    }
    return 0;
}

void appendSlot(const MathPiece& piece, int i, QString& out) {
    const MathRow& row = piece.slot(i);
    // The box is written for slots only, so a new fraction reads "\frac{\Box}{\Box}", while an
    // empty top row yields an empty string.
    if (row.pieces.empty())
        out += QStringLiteral("\\Box");
    else
        appendTeX(row, out);
}

} // namespace

std::unique_ptr<MathPiece> makeTextPiece(const QString& text) {
    auto piece = std::make_unique<MathPiece>();
    piece->text = text;
    return piece;
}

std::unique_ptr<MathPiece> makeTemplate(PieceKind kind) {
    auto piece = std::make_unique<MathPiece>();
    piece->kind = kind;
    for (int i = 0; i < slotCountOf(kind); ++i) {
        auto row = std::make_unique<MathRow>();
        // The piece lives on the heap, so this pointer stays valid when its unique_ptr is later
        // moved into a row.
        row->owner = piece.get();
        piece->rows.push_back(std::move(row));
    }
    return piece;
}

// index runs from 0 to the row's size; the size itself appends.
MathPiece& insertPiece(MathRow& row, int index, std::unique_ptr<MathPiece> piece) {
    piece->parent = &row;
    auto it = row.pieces.insert(row.pieces.begin() + index, std::move(piece));
    return **it;
}

std::unique_ptr<MathPiece> takePiece(MathRow& row, int index) {
    auto it = row.pieces.begin() + index;
    // The piece is moved out first, because erase would destroy whatever the element still owns.
    std::unique_ptr<MathPiece> piece = std::move(*it);
    row.pieces.erase(it);
    piece->parent = nullptr;
    return piece;
}

// The piece must stand in a row: one just made, or taken out by takePiece, has a null parent. The
// search compares addresses, since two pieces may carry the same text.
int indexInRow(const MathPiece& piece) {
    const auto& pieces = piece.parent->pieces;
    auto it = std::find_if(pieces.begin(), pieces.end(),
                           [&](const std::unique_ptr<MathPiece>& p) { return p.get() == &piece; });
    return static_cast<int>(it - pieces.begin());
}

int slotIndex(const MathRow& slot) {
    const auto& rows = slot.owner->rows;
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const std::unique_ptr<MathRow>& r) { return r.get() == &slot; });
    return static_cast<int>(it - rows.begin());
}

void appendTeX(const MathRow& row, QString& out) {
    for (const auto& p : row.pieces) {
        switch (p->kind) {
        case PieceKind::text:
            out += p->text;
            break;
        case PieceKind::fraction:
            out += QStringLiteral("\\frac{");
            appendSlot(*p, 0, out);
            out += QStringLiteral("}{");
            appendSlot(*p, 1, out);
            out += u'}';
            break;
        case PieceKind::power:
            // Only the exponent is written here: a text piece "x" followed by a power holding "2"
            // gives "x^{2}".
            out += QStringLiteral("^{");
            appendSlot(*p, 0, out);
            out += u'}';
            break;
        case PieceKind::squareRoot:
            out += QStringLiteral("\\sqrt{");
            appendSlot(*p, 0, out);
            out += u'}';
            break;
        case PieceKind::nthRoot:
            out += QStringLiteral("\\sqrt[");
            appendSlot(*p, 0, out);
            out += QStringLiteral("]{");
            appendSlot(*p, 1, out);
            out += u'}';
            break;
        case PieceKind::log:
            out += QStringLiteral("\\log_{");
            appendSlot(*p, 0, out);
            out += QStringLiteral("}(");
            appendSlot(*p, 1, out);
            out += u')';
            break;
        }
    }
}

QString texText(const MathRow& row) {
    QString out;
    appendTeX(row, out);
    return out;
}

} // namespace ombrel
