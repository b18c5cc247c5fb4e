// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/CalcKeys.h"
#include "core/calc/MathTree.h"

#include <QObject>
#include <QString>

namespace ombrel {

// The calculator field's editing controller: the tree of pieces with its cursor, the key
// page and shift state, and the actions of the keys. Its value (TeX text) is both the
// expression shown and evaluated and, unchanged, the password a vault is derived from.
class MathFieldController : public QObject {
    Q_OBJECT

public:
    explicit MathFieldController(QObject* parent = nullptr);
    ~MathFieldController() override;

    // The TeX text of the content; "" for an empty field, "\Box" for each empty slot.
    QString value() const;
    bool isEmpty() const { return _root.pieces.empty(); }

    // The content for drawing: the field's row, and the cursor as a row of that tree
    // and a position in it (0 = before the row's first piece).
    const MathRow& root() const { return _root; }
    const MathRow& cursorRow() const { return *_row; }
    int cursorIndex() const { return _index; }

    KeyPage page() const { return _page; }
    bool shifted() const { return _shifted; }

    // A key of either page pressed on screen.
    void pressKey(const CalcKey& key);
    // A key event of the computer keyboard (Qt::Key code and event text); false when the
    // field ignores the key.
    bool typeKey(int qtKey, const QString& text);
    // Empties the field (the "AC" button); always reports a change.
    void clear();

signals:
    // Content, cursor, page or shift changed, or the field was cleared.
    void changed();
    // ⏎ or Enter: the value to check as a password.
    void submitted(const QString& value);

private:
    bool _apply(const CalcKey& key, const QString& text);
    void _insert(std::unique_ptr<MathPiece> piece, int cursorSlot);
    bool _insertPower(bool holdingTwo);
    void _insertFraction();
    bool _movePrevious();
    bool _moveNext();
    bool _deleteBack();

    MathRow _root;
    MathRow* _row = &_root;
    int _index = 0;
    KeyPage _page = KeyPage::calculator;
    bool _shifted = false;
};

} // namespace ombrel
