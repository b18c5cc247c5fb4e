// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator screen's phone over the network: the menu entry that connects or
// disconnects it, and the password lookup on the vault it shares.
#include "gui/calc/CalcPage.h"

#include "core/app/LogCategories.h"
#include "core/app/S.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareSession.h"
#include "core/share/VaultShareClient.h"
#include "gui/calc/MenuEntry.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/share/ConnectPhonePage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// Keeps a menu entry's text clear of a control laid out inside it, cutting the text's
// end with "…" where the two would meet.
class ElideBeforeChild : public QObject {
public:
    ElideBeforeChild(QPushButton* entry, QWidget* child, QString text)
        : QObject(entry), _entry(entry), _child(child), _text(std::move(text)) {
        entry->installEventFilter(this);
        child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) _elide();
        return QObject::eventFilter(watched, event);
    }

private:
    void _elide() {
        const int room = menuEntryTextRoom(*_entry, _child->x() - kGap);
        setMenuEntryText(*_entry, _entry->fontMetrics().elidedText(_text, Qt::ElideRight, room));
    }

    static constexpr int kGap = 8;
    QPushButton* _entry;
    QWidget* _child;
    QString _text;
};

bool shareConnected(const ShareSession& share) {
    return share.client() && !share.client()->isEnded();
}

} // namespace

QCoro::Task<bool> CalcPage::_lookOnNetworkPhone(QString text) {
    if (!shareConnected(_share)) co_return false;
    const std::shared_ptr<VaultShareClient> client = _share.client();
    QPointer<CalcPage> self(this);
    std::optional<VaultSecrets> phoneSecrets;
    QString name;
    try {
        if (const std::optional<QByteArray> salt = client->vaultSalt()) {
            auto derivation = deriveVaultSecrets(text, *salt);
            phoneSecrets = co_await derivation;
        }
        // Without a salt the phone shares a legacy vault, named by the password alone.
        name = phoneSecrets ? phoneSecrets->folderName : getUserFolderName(text);
        auto asking = client->open(name);
        const bool shared = co_await asking;
        if (!shared) co_return false;
    } catch (...) {
        logSwallowed(lcShare, "vault not opened over the share");
        co_return false; // the phone attached by USB is asked next
    }
    if (!self) co_return true;
    VaultHit hit;
    hit.folderName = name;
    hit.secrets = std::move(phoneSecrets);
    hit.network = client;
    self->_enterVault(text, std::move(hit));
    co_return true;
}

void CalcPage::_addNetworkPhoneEntry(QVBoxLayout* column) {
    const QColor textColor = theme().drawerTextColor;
    if (!shareConnected(_share)) {
        QPushButton* connectEntry = menuEntry(IconKind::wifi, textColor, S::calc_connect_phone(),
                                              QStringLiteral("connectPhoneEntry"));
        connect(connectEntry, &QPushButton::clicked, this, [this] {
            Navigator* navigator = Navigator::of(this);
            if (!navigator) return;
            QPointer<CalcPage> self(this);
            navigator->push(new ConnectPhonePage(_share), [self] {
                if (self) self->_build();
            });
        });
        column->addWidget(connectEntry);
        return;
    }
    const QString text = S::calc_connected_phone(_share.client()->channel()->peerName());
    QPushButton* connected =
        menuEntry(IconKind::wifi, textColor, text, QStringLiteral("connectedPhoneEntry"));
    connected->setCursor(Qt::ArrowCursor); // only its Disconnect button acts
    connected->setToolTip(text);
    auto* row = new QHBoxLayout(connected);
    row->setContentsMargins(0, 0, 12, 0);
    row->addStretch(1);
    auto* disconnect = new QPushButton(S::calc_disconnect_phone());
    disconnect->setObjectName(QStringLiteral("disconnectPhoneButton"));
    disconnect->setProperty("kind", "text");
    disconnect->setCursor(Qt::PointingHandCursor);
    disconnect->setFocusPolicy(Qt::NoFocus);
    row->addWidget(disconnect);
    // A phone's name may be long: the text stops short of the Disconnect button.
    new ElideBeforeChild(connected, disconnect, text);
    // The entry turns back into "Connect to Phone" when the share has ended.
    connect(disconnect, &QPushButton::clicked, this, [this] { auto ending = _share.endShare(); });
    column->addWidget(connected);
}

} // namespace ombrel
