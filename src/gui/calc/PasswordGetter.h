// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QScrollArea;

namespace ombrel {

class CalcKeyboard;
class MathFieldController;
class MathFieldView;

// The Setup Vault Password screen: a new password typed with the calculator's keys,
// the data folder the vault will be made in, and the strength rule. It closes with
// (confirmed, password) from OK or back; other ways of closing give no result.
class PasswordGetter : public QWidget {
    Q_OBJECT
public:
    struct Result {
        bool confirmed = false;
        QString password;
    };

    explicit PasswordGetter(QWidget* parent = nullptr);

    std::optional<Result> result() const { return _result; }
    const QString& newPassword() const { return _newPassword; }
    bool weakShown() const { return _weakShown; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void _build();
    void _ok();
    QCoro::Task<> _changeLocation();
    void _close(std::optional<Result> result);

    MathFieldController* _controller;
    MathFieldView* _field;
    CalcKeyboard* _keyboard;
    QScrollArea* _scroll;
    QWidget* _okRow;
    QLabel* _location;
    QLabel* _rule;
    QString _newPassword;
    bool _weakShown = false;
    std::optional<Result> _result;
};

} // namespace ombrel
