// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/VaultLookup.h"
#include "core/crypto/VaultNames.h"
#include "core/phone/ShellCalls.h"
#include "core/vault/OpenVault.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace ombrel {

class CalcKeyboard;
class MathFieldController;
class MathFieldView;
class ResultLineView;
class ShareSession;
class SpeechBubble;

// The calculator screen: a working calculator whose ⏎ also opens the vault that the
// typed text is the password of. Its second state, the menu, is the About Calculator
// page; the input, the result and the known vaults survive a visit to it.
class CalcPage : public QWidget {
    Q_OBJECT
public:
    // The vault a password found: at most one of the hit's phone and network is given;
    // neither means a vault on disk, in the hit's data folder.
    using EnterVault = std::function<void(const QString& password, VaultHit hit)>;
    // A page opened from the menu, registered by the module that provides it.
    using PageFactory = std::function<QWidget*()>;
    static void setLicensesPageFactory(PageFactory factory);
    // How often the attached phones are looked for while a calculator screen exists.
    static constexpr std::chrono::milliseconds kPhoneScanInterval{8000};
    static void setPhoneScanInterval(std::chrono::milliseconds interval);

    // The share and the picked phone belong to the frame the page lives in: they
    // outlive the page, which a vault visit replaces.
    CalcPage(EnterVault enterVault, ShareSession& share, std::optional<PickedFolder>& pickedPhone,
             QWidget* parent = nullptr);
    ~CalcPage() override;

    bool menuShown() const { return _menuShown; }
    const QString& result() const { return _result; }
    const KnownVaults& knownVaults() const { return _knownVaults; }
    bool showHint() const { return _showHint; }
    // The phones' data folders of the last scan; none before the first one has ended.
    const std::optional<QList<PickedFolder>>& foundPhones() const { return _foundPhones; }
    bool scanning() const { return _scanning; }
    std::optional<qreal> menuButtonX() const { return _menuButtonX; }
    MathFieldController* controller() const { return _controller; }

    void onExpressionChanged(const QString& text);
    void _copyResult();
    // The field's submit action: opens the vault the text is the password of, if any.
    QCoro::Task<> checkPassword(QString text);
    void _listVaults();
    void _measureMenuButton();
    void _persistAddVaultHintOnce();
    void _openMenu();
    void setVaultPassword();
    void _startPhoneScan();
    QCoro::Task<> _scanPhones();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _build();
    QWidget* createCalc();
    QWidget* createCalcBody();
    QWidget* createCalcAboutPage();
    void _buildAddVaultHintBubble();
    QCoro::Task<> _createVault(QString password);
    // True when the network phone shares the vault of the text: the lookup ends there.
    QCoro::Task<bool> _lookOnNetworkPhone(QString text);
    QCoro::Task<> _lookOnPickedPhone(QString text);
    void _addNetworkPhoneEntry(QVBoxLayout* column);
    void _addPhoneEntries(QVBoxLayout* column);

    EnterVault _enterVault;
    ShareSession& _share;
    std::optional<PickedFolder>& _pickedPhone;
    MathFieldController* _controller;
    bool _menuShown = false;
    QString _result;
    KnownVaults _knownVaults;
    bool _showHint = false;
    bool _hintPersisted = false;
    std::optional<qreal> _menuButtonX;
    std::optional<QList<PickedFolder>> _foundPhones;
    QTimer* _phoneScanTimer = nullptr;
    bool _scanning = false;

    QStackedLayout* _stack = nullptr;
    QWidget* _calc = nullptr;
    QWidget* _menu = nullptr;
    MathFieldView* _field = nullptr;
    ResultLineView* _resultLine = nullptr;
    QWidget* _bar = nullptr;  // the window bar over the page
    QWidget* _body = nullptr; // the field and the result line
    CalcKeyboard* _keyboard = nullptr;
    QAbstractButton* _menuButton = nullptr;
    SpeechBubble* _hint = nullptr;
};

} // namespace ombrel
