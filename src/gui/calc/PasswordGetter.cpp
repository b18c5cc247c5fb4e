// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/PasswordGetter.h"

#include "core/app/AppConfig.h"
#include "core/app/LogCategories.h"
#include "core/app/S.h"
#include "core/calc/MathFieldController.h"
#include "core/calc/VaultLookup.h"
#include "core/store/DataLocations.h"
#include "gui/calc/CalcKeyboard.h"
#include "gui/calc/MathFieldView.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"

#include <QDir>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace {

constexpr int kLabelWidth = 128;
constexpr int kColumnMargin = 20;
constexpr qreal kFieldFontSize = 24;

QLabel* rowLabel(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFixedWidth(kLabelWidth);
    label->setStyleSheet(QStringLiteral("font-size: 15px;"));
    return label;
}

// A path cut to `width`. The names at its end tell folders apart (data folders often all
// end in "encrypted_data"), so whole names are kept from the end, after the first one;
// where not even the last two fit, as much of the end as fits.
QString elidedPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    const QChar separator = QDir::separator();
    const QStringList names = path.split(separator);
    const QString head = names.first() + separator + QStringLiteral("…");
    QString tail;
    int kept = 0;
    for (qsizetype i = names.size() - 1; i > 0; --i, ++kept) {
        const QString longer = separator + names[i] + tail;
        if (metrics.horizontalAdvance(head + longer) > width) break;
        tail = longer;
    }
    return kept < 2 ? metrics.elidedText(path, Qt::ElideLeft, width) : head + tail;
}

// A label that shows as much of a path as its width holds, the whole path in its tooltip.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        _full = text;
        setToolTip(text);
        setAccessibleName(text);
        _elide();
    }
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        _elide();
    }

private:
    void _elide() { setText(elidedPath(_full, fontMetrics(), std::max(0, width()))); }
    QString _full;
};

} // namespace

PasswordGetter::PasswordGetter(QWidget* parent)
    : QWidget(parent), _controller(new MathFieldController(this)) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("passwordGetter"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, [this] { _close(Result{false, _newPassword}); });
    layout->addWidget(windowBar(new AppBar(S::calc_setup_password(), back, QColor::fromRgba(Palette::surface))));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    column->setSpacing(16);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(rowLabel(S::pwd_dlg_new_pwd(), QStringLiteral("newPasswordLabel")));
    _field = new MathFieldView(_controller, MathFieldView::Kind::calculatorKeys, kFieldFontSize);
    _field->setObjectName(QStringLiteral("passwordField"));
    _field->setProperty("kind", "card");
    _field->setAttribute(Qt::WA_StyledBackground);
    passwordRow->addWidget(_field, 1);
    QAbstractButton* clear = iconButton(IconKind::clear, QStringLiteral("passwordClear"), QColor::fromRgba(Palette::muted), 20);
    connect(clear, &QAbstractButton::clicked, _controller, &MathFieldController::clear);
    // Clearing is part of typing: the keyboard stays with the field.
    clear->setFocusPolicy(Qt::ClickFocus);
    clear->setFocusProxy(_field);
    passwordRow->addWidget(clear);
    column->addLayout(passwordRow);

    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(rowLabel(S::pwd_dlg_location(), QStringLiteral("locationTitle")));
    auto* location = new ElidedLabel;
    location->setObjectName(QStringLiteral("locationLabel"));
    location->setProperty("kind", "muted");
    location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _location = location;
    locationRow->addStretch(1);
    auto* change = new QPushButton(S::pwd_dlg_change_location());
    change->setObjectName(QStringLiteral("changeLocation"));
    change->setProperty("kind", "text");
    change->setFocusPolicy(Qt::NoFocus);
    connect(change, &QPushButton::clicked, this, [this] { _changeLocation(); });
    locationRow->addWidget(change);
    column->addLayout(locationRow);
    // The path has a line of its own: the narrow window leaves little room beside the buttons.
    column->addWidget(_location);

    _rule = new QLabel(S::pwd_dlg_rule(kStrongPasswordLength));
    _rule->setObjectName(QStringLiteral("pwdRule"));
    _rule->setWordWrap(true);
    column->addWidget(_rule);
    auto* hint = new QLabel(S::pwd_dlg_new_pwd_hint());
    hint->setObjectName(QStringLiteral("pwdHint"));
    hint->setProperty("kind", "muted");
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    _scroll = contentHighScroll(content);
    _scroll->setObjectName(QStringLiteral("setupColumn"));
    layout->addWidget(_scroll);

    // OK follows the column while there is room and stays right above the keyboard while
    // the keys are in, so they never cover it.
    _okRow = new QWidget;
    auto* okLayout = new QHBoxLayout(_okRow);
    okLayout->setContentsMargins(20, 0, 20, 16);
    auto* ok = new QPushButton(S::common_ok());
    ok->setObjectName(QStringLiteral("pwdOk"));
    ok->setProperty("kind", "filled");
    ok->setFocusPolicy(Qt::NoFocus);
    ok->setMinimumWidth(140);
    connect(ok, &QPushButton::clicked, this, &PasswordGetter::_ok);
    okLayout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addWidget(_okRow);
    layout->addStretch(1);

    _keyboard = new CalcKeyboard(_controller, false);
    _keyboard->typeInto(_field);
    layout->addWidget(_keyboard);
    connect(_field, &MathFieldView::focusChanged, _keyboard, &CalcKeyboard::slide);
    connect(_field, &MathFieldView::focusChanged, this, [this](bool in) {
        if (in) _scroll->ensureWidgetVisible(_field);
    });
    connect(_controller, &MathFieldController::changed, this, [this] { _newPassword = _controller->value(); });
    _build();
}

void PasswordGetter::_build() {
    static_cast<ElidedLabel*>(_location)->setFullText(QDir::toNativeSeparators(DataLocations::lastUsed()));
    _rule->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;")
                             .arg(QColor::fromRgba(_weakShown ? Palette::error : Palette::muted).name()));
    _rule->setProperty("weak", _weakShown);
}

void PasswordGetter::_ok() {
    if (passwordIsStrong(_newPassword)) {
        _close(Result{true, _newPassword});
        return;
    }
    _weakShown = true;
    _build();
}

QCoro::Task<> PasswordGetter::_changeLocation() {
    QPointer<PasswordGetter> self(this);
    std::optional<QString> chosen;
    try {
        auto picking = DataLocations::pickAndAdd(S::data_loc_pick_title());
        chosen = co_await picking;
    } catch (...) {
        logSwallowed(lcStore, "data location not added");
        co_return;
    }
    if (!chosen || !self) co_return;
    AppConfig::setString(QStringLiteral("last_data_location"), *chosen);
    self->_build();
}

void PasswordGetter::_close(std::optional<Result> result) {
    _result = std::move(result);
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

void PasswordGetter::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The page hands the keyboard to the field when it is opened or comes back, so the
    // first digits typed go in; a click on the page itself still puts the keys away.
    if (event->reason() != Qt::MouseFocusReason) _field->setFocus(Qt::OtherFocusReason);
}

void PasswordGetter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The keys take what the bar, the OK row and the password row leave, so the field
    // the keys type into stays in sight.
    const int passwordRow = _field->sizeHint().height() + 2 * kColumnMargin;
    _keyboard->setAvailableHeight(height() - AppBar::kHeight - _okRow->sizeHint().height() - passwordRow);
}

} // namespace ombrel
