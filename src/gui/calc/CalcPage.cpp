// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/calc/CalcPage.h"

#include "core/app/AppConfig.h"
#include "core/app/LogCategories.h"
#include "core/app/ProgramFolders.h"
#include "core/app/S.h"
#include "core/calc/MathFieldController.h"
#include "core/calc/ResultLine.h"
#include "core/share/ShareSession.h"
#include "core/store/DataLocations.h"
#include "gui/calc/CalcKeyboard.h"
#include "gui/calc/MathFieldView.h"
#include "gui/calc/PasswordGetter.h"
#include "gui/calc/ResultLineView.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/SpeechBubble.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

namespace {

const QString kShowHintKey = QStringLiteral("show_add_vault_hint");
constexpr qreal kFieldFontSize = 34;

// Leaves the hit's phone and network unset, which is what marks a vault on disk. Secrets are
// absent for a legacy vault.
VaultHit onThisPc(QString folderName, QString dataDir, std::optional<VaultSecrets> secrets = std::nullopt) {
    VaultHit hit;
    hit.folderName = std::move(folderName);
    hit.dataDir = std::move(dataDir);
    hit.secrets = std::move(secrets);
    return hit;
}

} // namespace

// The order matters: the vaults are listed before the hint's default is taken from them, and the
// calculator's widgets exist before the signals and _build use them.
CalcPage::CalcPage(EnterVault enterVault, ShareSession& share, std::optional<PickedFolder>& pickedPhone,
                   QWidget* parent)
    : QWidget(parent), _enterVault(std::move(enterVault)), _share(share), _pickedPhone(pickedPhone),
      _controller(new MathFieldController(this)) {
    setObjectName(QStringLiteral("calcPage"));
    _listVaults();
    // A stored value wins. Without one, the hint shows only if no vault is known.
    _showHint = AppConfig::getBool(kShowHintKey, _knownVaults.isEmpty());
    _stack = new QStackedLayout(this);
    _calc = createCalc();
    _stack->addWidget(_calc);
    connect(_controller, &MathFieldController::changed, this, [this] { onExpressionChanged(_controller->value()); });
    // The menu's network phone entry follows the share.
    connect(&_share, &ShareSession::changed, this, [this] {
        if (_menuShown) _build();
    });
    _build();
    _startPhoneScan();
}

CalcPage::~CalcPage() = default;

QWidget* CalcPage::createCalc() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("calcView"));
    page->setProperty("kind", "page");
    page->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _menuButton = iconButton(IconKind::menu, QStringLiteral("menuButton"), QColor::fromRgba(Palette::text));
    connect(_menuButton, &QAbstractButton::clicked, this, &CalcPage::_openMenu);
    _bar = windowBar(new AppBar(S::calc_title(), _menuButton, QColor::fromRgba(Palette::background)));
    layout->addWidget(_bar);
    // Takes up the spare height, so the field, the result line and the keyboard sit at the bottom.
    layout->addStretch(1);
    _body = createCalcBody();
    layout->addWidget(_body);
    _keyboard = new CalcKeyboard(_controller);
    layout->addWidget(_keyboard);
    // The field keeps the keyboard whatever is clicked on the page: its keys, "AC",
    // the result line, the window bar or the empty space between them.
    page->setFocusPolicy(Qt::ClickFocus);
    // Needs _field, which createCalcBody has set by now.
    page->setFocusProxy(_field);
    return page;
}

QWidget* CalcPage::createCalcBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(0);
    auto* inputRow = new QHBoxLayout;
    _field = new MathFieldView(_controller, MathFieldView::Kind::calculator, kFieldFontSize);
    // The returned task is dropped and the lookup carries on by itself. It can therefore outlast
    // this page, which is why checkPassword guards its use of it.
    connect(_field, &MathFieldView::submitted, this, [this](const QString& value) { checkPassword(value); });
    auto* clear = new QPushButton(QStringLiteral("AC"));
    clear->setObjectName(QStringLiteral("acButton"));
    clear->setProperty("kind", "text");
    clear->setFocusPolicy(Qt::NoFocus);
    connect(clear, &QPushButton::clicked, _controller, &MathFieldController::clear);
    inputRow->addWidget(_field, 1);
    // "AC" stays beside the field's last line: a fraction makes the field taller upwards,
    // and a second click at the key's place must still find it.
    auto* clearBox = new QWidget;
    // Fixed to the field's height as it is at construction, so the box does not grow along with
    // the field.
    clearBox->setFixedHeight(_field->sizeHint().height());
    auto* clearLayout = new QVBoxLayout(clearBox);
    clearLayout->setContentsMargins(0, 0, 0, 0);
    clearLayout->addWidget(clear, 0, Qt::AlignVCenter);
    inputRow->addWidget(clearBox, 0, Qt::AlignBottom);
    column->addLayout(inputRow);
    _resultLine = new ResultLineView;
    connect(_resultLine, &ResultLineView::clicked, this, &CalcPage::_copyResult);
    column->addWidget(_resultLine);
    return body;
}

// Brings the widgets in line with _menuShown, _showHint and _result, and may be called again at
// any time. The calculator view is kept throughout, while the menu is made anew on each call so
// that its entries are current.
void CalcPage::_build() {
    _resultLine->setText(_result);
    if (_menuShown) {
        if (_menu) {
            _stack->removeWidget(_menu);
            discardWidget(_menu);
        }
        _menu = createCalcAboutPage();
        _stack->addWidget(_menu);
        _stack->setCurrentWidget(_menu);
        // Focus given to the page as a whole goes to the state in view; the other branch points it
        // back at the field.
        setFocusProxy(_menu);
        _menu->setFocus(Qt::OtherFocusReason);
    } else {
        if (_menu) {
            _stack->removeWidget(_menu);
            discardWidget(_menu);
            _menu = nullptr;
        }
        _stack->setCurrentWidget(_calc);
        setFocusProxy(_field);
        _field->setFocus(Qt::OtherFocusReason);
    }
    if (_showHint && !_menuShown) _buildAddVaultHintBubble();
    else if (_hint) {
        discardWidget(_hint);
        _hint = nullptr;
    }
}

// The first call may come before the menu button has been measured. The bubble then gets no
// pointer position, and _measureMenuButton calls _build again once it has one.
void CalcPage::_buildAddVaultHintBubble() {
    _persistAddVaultHintOnce();
    // Converts from page to bubble coordinates, as the bubble is placed at x 6: a button centred
    // at 28 gives a pointer at 22.
    const std::optional<qreal> pointer =
        _menuButtonX ? std::optional<qreal>(*_menuButtonX - 6) : std::nullopt;
    if (!_hint) {
        _hint = new SpeechBubble(S::vault_add_vault_bubble_hint(), pointer, this);
        _hint->setObjectName(QStringLiteral("addVaultHint"));
        connect(_hint, &SpeechBubble::tapped, this, &CalcPage::_openMenu);
        _hint->setFixedWidth(SpeechBubble::kMaxWidth);
        _hint->adjustSize();
    }
    _hint->setPointerX(pointer);
    // It points up at the menu button from under the window bar, leaving the title whole.
    _hint->move(6, _bar->mapTo(this, QPoint(0, _bar->height())).y() + 3);
    _hint->show();
    _hint->raise();
}

// The text is also kept in _result, which copying reads and _build puts back into the line.
void CalcPage::onExpressionChanged(const QString& text) {
    _result = resultLine(text, resultTexts());
    _resultLine->setText(_result);
}

void CalcPage::_copyResult() {
    if (_result.isEmpty()) return;
    QGuiApplication::clipboard()->setText(_result);
    // The toast must not hide the result it reports.
    showToast(this, S::calc_copied(_result), kToastMillis, QRect(_resultLine->mapTo(this, QPoint()), _resultLine->size()));
}

void CalcPage::_listVaults() {
    _knownVaults = listKnownVaults(programFolders().defaultDataDir);
}

// Tries the legacy vaults, then the version 3 vaults, the network phone and finally the picked
// phone; the first hit ends the search. The text is taken by value because the coroutine outlives
// the call that started it.
QCoro::Task<> CalcPage::checkPassword(QString text) {
    if (text.isEmpty()) co_return;
    // Nothing has been awaited yet, so the page still exists and needs no guard here.
    if (const auto legacy = findLegacyVault(text, _knownVaults)) {
        _enterVault(text, onThisPc(legacy->folderName, legacy->dataDir));
        co_return;
    }
    // Taken before the first wait, since the page can be destroyed during any of them. After each
    // one, members are reached through this pointer and only once it has been checked.
    QPointer<CalcPage> self(this);
    std::optional<FoundVault> found;
    try {
        found = co_await findVersion3Vault(text, _knownVaults);
    } catch (...) {
        logSwallowed(lcVault, "vault lookup failed");
        co_return; // a lookup fails silently
    }
    // A lookup that ends after the screen has gone (a vault was entered meanwhile)
    // changes nothing.
    if (!self) co_return;
    if (found) {
        // Entering a vault replaces this page, so nothing may touch it afterwards.
        self->_enterVault(text, onThisPc(found->folderName, found->dataDir, std::move(found->secrets)));
        co_return;
    }
    auto onNetwork = self->_lookOnNetworkPhone(text);
    const bool sharedVault = co_await onNetwork;
    // A shared vault ends the lookup; so does a page that went away during the network wait.
    if (sharedVault || !self) co_return;
    auto onPhone = self->_lookOnPickedPhone(text);
    co_await onPhone;
}

void CalcPage::_measureMenuButton() {
    // A button that is not on screen, as while the menu covers it, has no position worth keeping.
    if (!_menuButton || !_menuButton->isVisible()) return;
    const qreal x = _menuButton->mapTo(this, QPointF(_menuButton->width() / 2.0, 0)).x();
    // Rebuilds only for a real move: 28.3 after 28.0 is ignored, 29 is not. The first measurement
    // always passes, as nothing is stored yet.
    if (_menuButtonX && std::abs(*_menuButtonX - x) <= 0.5) return;
    _menuButtonX = x;
    _build();
}

// Only the stored setting changes, not _showHint: the bubble stays for this page's lifetime or
// until the menu is opened, and later calculator pages start without it.
void CalcPage::_persistAddVaultHintOnce() {
    if (_hintPersisted) return;
    _hintPersisted = true;
    AppConfig::setBool(kShowHintKey, false);
}

void CalcPage::_openMenu() {
    _persistAddVaultHintOnce();
    _menuShown = true;
    // Keeps the bubble from coming back when the menu is closed.
    _showHint = false;
    _build();
}

void CalcPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back from a page opened from the menu: the phones may have changed meanwhile.
    if (_menuShown) _build();
    // Measured from the event loop, after pending layout work has placed the button.
    if (_showHint) QTimer::singleShot(0, this, &CalcPage::_measureMenuButton);
}

void CalcPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The keys take what the bar, the field and the result line leave.
    _keyboard->setAvailableHeight(height() - _bar->sizeHint().height() - _body->sizeHint().height());
    if (_showHint) QTimer::singleShot(0, this, &CalcPage::_measureMenuButton);
}

void CalcPage::keyPressEvent(QKeyEvent* event) {
    // While the menu is open, Escape returns to the calculator and other keys go to the base
    // class, so they cannot clear or copy behind it.
    if (_menuShown) {
        if (event->key() == Qt::Key_Escape) {
            _menuShown = false;
            _build();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // Keys the field leaves: Escape is "AC", Delete clears too, Ctrl+C copies the
    // result line as a tap on it does.
    if (event->matches(QKeySequence::Copy)) {
        _copyResult();
        return;
    }
    // The keypad's own Delete carries the keypad modifier, which is masked out so that it clears
    // too. Shift+Delete and other combinations fall through.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Delete) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        _controller->clear();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Does nothing outside a navigator. The callback runs later, so it checks that this page still
// exists, and it creates a vault only from a confirmed, non-empty password.
void CalcPage::setVaultPassword() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    auto* getter = new PasswordGetter;
    QPointer<CalcPage> self(this);
    navigator->push(getter, [self, getter] {
        const auto result = getter->result();
        if (self && result && result->confirmed && !result->password.isEmpty()) self->_createVault(result->password);
    });
}

QCoro::Task<> CalcPage::_createVault(QString password) {
    // Read once before the wait, so the folder created, the list entry and the vault entered all
    // share one location even if the setting changes meanwhile.
    const QString location = DataLocations::lastUsed();
    QPointer<CalcPage> self(this);
    VaultSecrets secrets;
    try {
        auto creating = createVaultFolder(password, location);
        secrets = co_await creating;
    } catch (...) {
        logSwallowed(lcVault, "vault not created");
        co_return; // nothing is entered; the calculator stays as it is
    }
    if (!self) co_return;
    // Makes the new vault known to this page without listing the folders again.
    self->_knownVaults.add(secrets.folderName, location);
    // Copied out first, because the secrets are moved in the same call that needs the name and the
    // order of evaluating arguments is not fixed.
    const QString name = secrets.folderName;
    self->_enterVault(password, onThisPc(name, location, std::move(secrets)));
}

} // namespace ombrel
