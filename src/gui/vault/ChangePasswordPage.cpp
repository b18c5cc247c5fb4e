// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/ChangePasswordPage.h"

#include "core/app/LogCategories.h"
#include "core/app/ProgramFolders.h"
#include "core/app/S.h"
#include "core/calc/MathFieldController.h"
#include "core/calc/VaultLookup.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PasswordChangeCheck.h"
#include "core/vault/VaultRekey.h"
#include "gui/calc/CalcKeyboard.h"
#include "gui/calc/MathFieldView.h"
#include "gui/kit/BusySpinner.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ombrel {

namespace {

constexpr int kLabelWidth = 128;
constexpr int kColumnMargin = 20;
constexpr int kColumnSpacing = 16;
constexpr qreal kFieldFontSize = 24;

QLabel* rowLabel(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFixedWidth(kLabelWidth);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 15px;"));
    return label;
}

QLabel* mutedHint(const QString& text, const QString& objectName) {
    auto* hint = new QLabel(text);
    hint->setObjectName(objectName);
    hint->setProperty("kind", "muted");
    hint->setWordWrap(true);
    return hint;
}

} // namespace

ChangePasswordPage::ChangePasswordPage(std::shared_ptr<const OpenVault> vault, QWidget* parent)
    : QWidget(parent), _vault(std::move(vault)) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("changePasswordPage"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
    });
    layout->addWidget(windowBar(new AppBar(S::chg_pwd_dlg_title(), back, QColor::fromRgba(Palette::surface))));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->setSpacing(kColumnSpacing);
    _intro = mutedHint(S::pwd_dlg_old_pwd_hint(), QStringLiteral("currentPasswordHint"));
    column->addWidget(_intro);
    column->addWidget(_makeRow(current, S::pwd_dlg_cur_pwd(), QStringLiteral("currentPassword")));
    column->addWidget(_makeRow(proposed, S::pwd_dlg_new_pwd(), QStringLiteral("newPassword")));
    column->addWidget(_makeRow(repeated, S::chg_pwd_confirm_new_pwd(), QStringLiteral("repeatedPassword")));
    _rule = new QLabel(S::pwd_dlg_rule(kStrongPasswordLength));
    _rule->setObjectName(QStringLiteral("pwdRule"));
    _rule->setWordWrap(true);
    column->addWidget(_rule);
    column->addWidget(mutedHint(S::pwd_dlg_new_pwd_hint(), QStringLiteral("pwdHint")));
    column->addStretch(1);
    _scroll = contentHighScroll(content);
    _scroll->setObjectName(QStringLiteral("changePasswordColumn"));
    layout->addWidget(_scroll);

    // As on Setup Vault Password: OK follows the column and stays above the keys.
    _okRow = new QWidget;
    auto* okLayout = new QHBoxLayout(_okRow);
    okLayout->setContentsMargins(20, 0, 20, 16);
    okLayout->addStretch(1);
    auto* ok = new QPushButton(S::common_ok());
    ok->setObjectName(QStringLiteral("changePasswordOk"));
    ok->setProperty("kind", "filled");
    ok->setFocusPolicy(Qt::NoFocus);
    ok->setMinimumWidth(140);
    connect(ok, &QPushButton::clicked, this, [this] { _ok(); });
    _okButton = ok;
    okLayout->addWidget(ok);
    // Looking for a vault the new password opens derives a key per vault: seconds.
    _spinner = new BusySpinner(24, QColor::fromRgba(Palette::accent));
    _spinner->setObjectName(QStringLiteral("changePasswordChecking"));
    _spinner->hide();
    okLayout->addWidget(_spinner);
    okLayout->addStretch(1);
    layout->addWidget(_okRow);
    layout->addStretch(1);

    // Each field has its own keys; the focused field's are shown, and they all come
    // and go together, so moving between the fields does not make the keys jump.
    for (PasswordRow& row : _rows) {
        row.keyboard = new CalcKeyboard(row.controller, false);
        row.keyboard->typeInto(row.field);
        row.keyboard->hide();
        layout->addWidget(row.keyboard);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { _followFocus(now); });
    // The column gets shorter while the keys slide in: the field typed into stays in it,
    // looked for once the column is laid out again.
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChangePasswordPage::_keepTypingInSight,
            Qt::QueuedConnection);
    // ⏎ goes on to the next field.
    for (int i = current; i < repeated; ++i) {
        MathFieldView* next = _rows[std::size_t(i) + 1].field;
        connect(_rows[std::size_t(i)].controller, &MathFieldController::submitted, next, [next] { next->setFocus(); });
    }
    // The keyboard reaches the current password from the moment the screen shows.
    setFocusProxy(_rows[current].field);
    _showRule(false);
}

QWidget* ChangePasswordPage::_makeRow(Field which, const QString& label, const QString& name) {
    PasswordRow& row = _rows[which];
    row.controller = new MathFieldController(this);
    auto* line = new QWidget;
    row.line = line;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(rowLabel(label, name + QStringLiteral("Label")));
    row.field = new MathFieldView(row.controller, MathFieldView::Kind::calculatorKeys, kFieldFontSize);
    row.field->setObjectName(name + QStringLiteral("Field"));
    row.field->setProperty("kind", "card");
    row.field->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(row.field, 1);
    QAbstractButton* clear = iconButton(IconKind::clear, name + QStringLiteral("Clear"), QColor::fromRgba(Palette::muted), 20);
    connect(clear, &QAbstractButton::clicked, row.controller, &MathFieldController::clear);
    // Clearing is part of typing: the keyboard stays with the field.
    clear->setFocusPolicy(Qt::ClickFocus);
    clear->setFocusProxy(row.field);
    layout->addWidget(clear);
    return line;
}

void ChangePasswordPage::_followFocus(QWidget* focused) {
    const PasswordRow* typing = nullptr;
    for (const PasswordRow& row : _rows)
        if (row.field == focused) typing = &row;
    if (typing) {
        // The page's first focus is given on; later a click on the page takes the keys away.
        setFocusProxy(nullptr);
        _keepTypingInSight();
    }
    for (const PasswordRow& row : _rows) {
        row.keyboard->slide(typing != nullptr);
        // Sliding out, the keys that were in sight stay so until they are gone.
        if (typing) row.keyboard->setVisible(&row == typing);
    }
}

void ChangePasswordPage::_keepTypingInSight() {
    for (const PasswordRow& row : _rows)
        if (row.field->hasFocus()) _scroll->ensureWidgetVisible(row.field, 0, kColumnMargin);
}

QString ChangePasswordPage::_text(Field which) const {
    return _rows[which].controller->value();
}

void ChangePasswordPage::_showRule(bool weak) {
    _weakShown = weak;
    _rule->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;")
                             .arg(QColor::fromRgba(weak ? Palette::error : Palette::muted).name()));
    _rule->setProperty("weak", weak);
}

void ChangePasswordPage::_setChecking(bool on) {
    _checking = on;
    _okButton->setEnabled(!on);
    _spinner->setVisible(on);
}

QCoro::Task<> ChangePasswordPage::_ok() {
    if (_checking) co_return;
    QPointer<ChangePasswordPage> self(this);
    const QString currentText = _text(current);
    const QString newText = _text(proposed);
    if (newText != _text(repeated)) {
        auto refusing = _refuse(S::chg_pwd_new_pwd_differs(), repeated);
        co_await refusing;
        co_return;
    }
    _setChecking(true);
    std::optional<PasswordChangeVerdict> verdict;
    try {
        auto checking = checkPasswordChange(_vault, currentText, newText,
                                            listKnownVaults(programFolders().defaultDataDir));
        verdict = co_await checking;
    } catch (...) {
        logSwallowed(lcVault, "password change not checked");
    }
    if (!self) co_return;
    _setChecking(false);
    if (!verdict) {
        auto telling = _refuse(S::chg_pwd_not_changed(), proposed);
        co_await telling;
        co_return;
    }
    switch (*verdict) {
    case PasswordChangeVerdict::weak:
        // As on Setup Vault Password, the rule stays red from then on.
        _showRule(true);
        _rows[proposed].field->setFocus(Qt::OtherFocusReason);
        co_return;
    case PasswordChangeVerdict::incorrectCurrent: {
        auto refusing = _refuse(S::chg_pwd_incorrect_cur_pwd(), current);
        co_await refusing;
        co_return;
    }
    case PasswordChangeVerdict::same: {
        auto refusing = _refuse(S::chg_pwd_same_pwd(), proposed);
        co_await refusing;
        co_return;
    }
    case PasswordChangeVerdict::exists: {
        auto refusing = _refuse(S::chg_pwd_new_pwd_exists(), proposed);
        co_await refusing;
        co_return;
    }
    case PasswordChangeVerdict::ok:
        break;
    }
    auto asking = msgBox(this, S::chg_pwd_confirm_msg(filesToRekey(*_vault)), S::common_confirm(),
                         {QStringLiteral("yes"), QStringLiteral("no")});
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    _result = newText;
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

QCoro::Task<> ChangePasswordPage::_refuse(QString text, Field retype) {
    QPointer<ChangePasswordPage> self(this);
    auto telling = msgBox(this, std::move(text), S::common_hint());
    co_await telling;
    if (self) self->_rows[retype].field->setFocus(Qt::OtherFocusReason);
}

void ChangePasswordPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The keys take what the bar, the OK row and the column down to the last password
    // leave, so that all three fields stay in sight while typing.
    int fields = 2 * kColumnMargin + _intro->heightForWidth(width() - 2 * kColumnMargin);
    for (const PasswordRow& row : _rows) fields += kColumnSpacing + row.line->sizeHint().height();
    for (const PasswordRow& row : _rows)
        row.keyboard->setAvailableHeight(height() - AppBar::kHeight - _okRow->sizeHint().height() - fields);
}

} // namespace ombrel
