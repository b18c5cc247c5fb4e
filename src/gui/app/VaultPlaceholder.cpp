/*
 * Shows a bare vault page, a title bar above one centred button, and passes the button's click to
 * the callback its owner gave. The constructor builds the whole layout. The first show event then
 * queues the change of window shape, and a flag keeps later show events from queuing it again.
 */
#include "app/VaultPlaceholder.h"

#include "app/S.h"
#include "app/Theme.h"
#include "app/WindowBar.h"
#include "app/WindowChrome.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

VaultPlaceholder::VaultPlaceholder(int stateSeq, std::function<void()> logout, QWidget* parent)
    : QWidget(parent), _stateSeq(stateSeq) {
    setObjectName(QStringLiteral("vaultScreen"));
    setProperty("kind", "page");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(windowBar(new AppBar(S::vault_title(), nullptr, QColor::fromRgba(Palette::surface))));
    layout->addStretch(1);
    auto* exit = new QPushButton(S::vault_drawer_exit_vault());
    exit->setObjectName(QStringLiteral("exitVault"));
    exit->setProperty("kind", "filled");
    // The screen is the connection's context, so the stored callback goes when the screen does.
    connect(exit, &QPushButton::clicked, this, [logout = std::move(logout)] { logout(); });
    layout->addWidget(exit, 0, Qt::AlignCenter);
    layout->addStretch(1);
}

void VaultPlaceholder::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_shaped) return;
    _shaped = true;
    // The window takes the vault's shape once the screen has drawn its first frame.
    QTimer::singleShot(0, this, [] { useVaultWindow(S::vault_title()); });
}

} // namespace ombrel
