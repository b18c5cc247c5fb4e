// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace ombrel {

class BusySpinner;
class CalcKeyboard;
class MathFieldController;
class MathFieldView;
class OpenVault;

// The Change Password screen of a vault open on this PC: the current password, the new
// one and the new one again, each typed with the calculator's keys (a password is the text
// those keys make), and the strength rule of Setup Vault Password. OK refuses a current
// password that is not the one the vault was opened with, two new ones that differ, a
// weak one (the rule turns red), the current one again and one that already opens a
// vault; otherwise it asks to go ahead, saying how many items will be re-encrypted, and
// closes with the new password as its result. Back and Escape close it without one.
class ChangePasswordPage : public QWidget {
    Q_OBJECT
public:
    enum Field { current, proposed, repeated };

    explicit ChangePasswordPage(std::shared_ptr<const OpenVault> vault, QWidget* parent = nullptr);

    // The new password, once the change was confirmed.
    const std::optional<QString>& result() const { return _result; }
    bool weakShown() const { return _weakShown; }
    MathFieldView* field(Field which) const { return _rows[which].field; }
    // The keys that type into the field.
    CalcKeyboard* keyboard(Field which) const { return _rows[which].keyboard; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct PasswordRow {
        QWidget* line = nullptr; // label, field and clear button
        MathFieldController* controller = nullptr;
        MathFieldView* field = nullptr;
        CalcKeyboard* keyboard = nullptr;
    };

    QWidget* _makeRow(Field which, const QString& label, const QString& name);
    void _followFocus(QWidget* focused);
    void _keepTypingInSight();
    QString _text(Field which) const;
    void _showRule(bool weak);
    void _setChecking(bool on);
    QCoro::Task<> _ok();
    QCoro::Task<> _refuse(QString text, Field retype);

    const std::shared_ptr<const OpenVault> _vault;
    std::array<PasswordRow, 3> _rows;
    QScrollArea* _scroll;
    QWidget* _okRow;
    QAbstractButton* _okButton;
    BusySpinner* _spinner;
    QLabel* _intro;
    QLabel* _rule;
    bool _weakShown = false;
    bool _checking = false;
    std::optional<QString> _result;
};

} // namespace ombrel
