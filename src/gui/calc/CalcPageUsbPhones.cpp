// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator screen's phones attached by USB: the scan that finds them, the menu
// entries that pick one, and the password lookup on the picked one.
#include "gui/calc/CalcPage.h"

#include "core/app/LogCategories.h"
#include "core/app/S.h"
#include "core/phone/ShellPhone.h"
#include "gui/calc/MenuEntry.h"
#include "gui/kit/BusySpinner.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

namespace {

std::chrono::milliseconds& scanInterval() {
    static std::chrono::milliseconds interval = CalcPage::kPhoneScanInterval;
    return interval;
}

// Phones are told apart by their display names: two phones of one name are one entry's
// tick.
bool isPicked(const std::optional<PickedFolder>& picked, const PickedFolder& folder) {
    return picked && picked->name == folder.name;
}

} // namespace

void CalcPage::setPhoneScanInterval(std::chrono::milliseconds interval) {
    scanInterval() = interval;
}

void CalcPage::_startPhoneScan() {
    _phoneScanTimer = new QTimer(this); // stops with the screen
    _phoneScanTimer->setInterval(scanInterval());
    connect(_phoneScanTimer, &QTimer::timeout, this, [this] { _scanPhones(); });
    _phoneScanTimer->start();
    _scanPhones();
}

QCoro::Task<> CalcPage::_scanPhones() {
    // A tick while a scan runs is dropped, not queued.
    if (_scanning) co_return;
    _scanning = true;
    QPointer<CalcPage> self(this);
    std::optional<QList<PickedFolder>> found;
    try {
        auto scan = ShellPhone::findPhoneDataFolders();
        found = co_await scan;
    } catch (...) {
        // The last list stays.
        logSwallowed(lcPhone, "phone scan failed");
    }
    if (!self) co_return;
    _scanning = false;
    if (!found) co_return;
    _foundPhones = std::move(found);
    if (_pickedPhone && std::none_of(_foundPhones->cbegin(), _foundPhones->cend(),
                                     [this](const PickedFolder& folder) { return isPicked(_pickedPhone, folder); }))
        _pickedPhone.reset(); // unplugged
    // While a page lies on top of the menu, the menu is rebuilt when it shows again.
    if (_menuShown && isVisible()) _build();
}

QCoro::Task<> CalcPage::_lookOnPickedPhone(QString text) {
    if (!_pickedPhone) co_return;
    const PickedFolder picked = *_pickedPhone;
    const QString legacy = getUserFolderName(text);
    QPointer<CalcPage> self(this);
    std::optional<VaultSecrets> phoneFound;
    std::optional<PhoneVaultLocation> location;
    try {
        auto listing = ShellPhone::listVaultNames(picked);
        const QStringList candidates = co_await listing;
        // The legacy name comes first: a phone holding both vaults opens the legacy one,
        // so while it is there no version-3 name is derived (each takes an Argon2id run).
        if (candidates.contains(legacy)) {
            auto finding = ShellPhone::findVaultIn(picked, {legacy});
            location = co_await finding;
        }
        if (!location) {
            auto search = findVaultByPassword(text, candidates);
            phoneFound = co_await search;
            QStringList wanted{legacy};
            if (phoneFound) wanted << phoneFound->folderName;
            auto finding = ShellPhone::findVaultIn(picked, wanted);
            location = co_await finding;
        }
    } catch (...) {
        logSwallowed(lcPhone, "vault lookup on the phone failed");
        co_return; // a lookup fails silently
    }
    if (!location || !self) co_return;
    std::optional<VaultSecrets> secrets;
    if (location->vaultName != legacy) secrets = std::move(phoneFound);
    VaultHit hit;
    hit.folderName = location->vaultName;
    hit.secrets = std::move(secrets);
    hit.phone = std::move(location);
    self->_enterVault(text, std::move(hit));
}

void CalcPage::_addPhoneEntries(QVBoxLayout* column) {
    const QColor textColor = theme().drawerTextColor;
    if (!_foundPhones) {
        auto* looking = new QWidget;
        looking->setObjectName(QStringLiteral("lookingForPhones"));
        auto* row = new QHBoxLayout(looking);
        row->setContentsMargins(20, 14, 20, 14);
        row->setSpacing(12);
        auto* label = new QLabel(S::calc_looking_for_phones());
        label->setStyleSheet(QStringLiteral("font-size: 16px;"));
        row->addWidget(new BusySpinner(22, textColor));
        row->addWidget(label, 1);
        column->addWidget(looking);
        return;
    }
    for (const PickedFolder& folder : *_foundPhones) {
        const bool ticked = isPicked(_pickedPhone, folder);
        QPushButton* button = menuEntry(IconKind::phone, textColor, S::calc_use_phone_data(folder.name),
                                        QStringLiteral("usePhoneEntry"));
        button->setProperty("ticked", ticked);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 20, 0);
        row->addStretch(1);
        auto* tick = new QLabel;
        tick->setObjectName(QStringLiteral("usePhoneTick"));
        tick->setPixmap(iconPixmap(ticked ? IconKind::checkBoxOn : IconKind::checkBoxOff, textColor,
                                   24, devicePixelRatioF()));
        tick->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(tick);
        connect(button, &QPushButton::clicked, this, [this, folder, ticked] {
            // The tapped folder is picked, also when another of its name was ticked.
            if (ticked)
                _pickedPhone.reset();
            else
                _pickedPhone = folder;
            _build();
        });
        column->addWidget(button);
    }
}

} // namespace ombrel
