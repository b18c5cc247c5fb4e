#pragma once

#include "calc/VaultLookup.h"
#include "crypto/VaultNames.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedLayout;

namespace ombrel {

class CalcKeyboard;
class MathFieldController;
class MathFieldView;
class ResultLineView;
class SpeechBubble;

// The calculator screen: a working calculator whose ⏎ also opens the vault that the
// typed text is the password of. Its second state, the menu, is the About Calculator
// page; the input, the result and the known vaults survive a visit to it.
class CalcPage : public QWidget {
    Q_OBJECT
public:
    using EnterVault =
        std::function<void(const QString& password, const QString& vaultFolderName, std::optional<VaultSecrets> secrets)>;
    // A page opened from the menu, registered by the module that provides it.
    using PageFactory = std::function<QWidget*()>;
    static void setLicensesPageFactory(PageFactory factory);

    explicit CalcPage(EnterVault enterVault, QWidget* parent = nullptr);
    ~CalcPage() override;

    bool menuShown() const { return _menuShown; }
    const QString& result() const { return _result; }
    const KnownVaults& knownVaults() const { return _knownVaults; }
    bool showHint() const { return _showHint; }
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

    EnterVault _enterVault;
    MathFieldController* _controller;
    bool _menuShown = false;
    QString _result;
    KnownVaults _knownVaults;
    bool _showHint = false;
    bool _hintPersisted = false;
    std::optional<qreal> _menuButtonX;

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
