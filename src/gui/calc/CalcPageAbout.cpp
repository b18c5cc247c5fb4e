// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator screen's menu: the About Calculator page.
#include "gui/calc/CalcPage.h"

#include "core/app/S.h"
#include "gui/calc/MenuEntry.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"
#include "gui/store/DataLocationsPage.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace {

CalcPage::PageFactory& licensesPageFactory() {
    static CalcPage::PageFactory factory;
    return factory;
}

// The band at the top of the page: the icon, the name and the version.
class AboutHeader : public QWidget {
public:
    AboutHeader() {
        setObjectName(QStringLiteral("aboutHeader"));
        // The icon's 104, the two margins of 10 and the two gaps of 4 take 132 of the 182 pixels,
        // which leaves 50 for the two lines of text. A larger icon or font needs a larger height
        // here.
        setFixedHeight(182);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 10, 0, 10);
        column->setSpacing(4);
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("aboutIcon"));
        icon->setPixmap(calculatorIcon(104, devicePixelRatioF()));
        auto* name = new QLabel(S::calc_title());
        name->setObjectName(QStringLiteral("aboutName"));
        name->setStyleSheet(QStringLiteral("font-size: 18px;"));
        auto* version = new QLabel(S::common_version());
        version->setObjectName(QStringLiteral("aboutVersion"));
        version->setStyleSheet(QStringLiteral("font-size: 11px;"));
        for (QLabel* label : {icon, name, version}) column->addWidget(label, 0, Qt::AlignHCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor band = theme().headerColor;
        // An alpha of 79 out of 255 is about 31 percent, so the page's own background shows
        // through the band.
        band.setAlpha(79);
        QPainter(this).fillRect(rect(), band);
    }
};

} // namespace

// An empty factory may be set too: the licences button then does nothing.
void CalcPage::setLicensesPageFactory(PageFactory factory) { licensesPageFactory() = std::move(factory); }

QWidget* CalcPage::createCalcAboutPage() {
    const OBTheme& colours = theme();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("aboutPage"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setFocusPolicy(Qt::StrongFocus); // so Escape reaches the screen: back
    // The id selector limits the background to the page itself; a bare rule would cascade to the
    // child widgets.
    page->setStyleSheet(QStringLiteral("#aboutPage { background: %1; }").arg(colours.drawerColor.name()));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QAbstractButton* back = iconButton(IconKind::back, QStringLiteral("backButton"), colours.drawerTextColor);
    connect(back, &QAbstractButton::clicked, this, [this] {
        // The flag is cleared before the rebuild. The USB phone scan tests it as well, so a scan
        // that ends later no longer rebuilds the screen on the menu's account.
        _menuShown = false;
        _build();
    });
    layout->addWidget(windowBar(new AppBar(S::calc_about_title(), back, colours.drawerColor)));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AboutHeader);

    _addNetworkPhoneEntry(column);
    QPushButton* dataFolders = menuEntry(IconKind::folder, colours.drawerTextColor, S::calc_data_locations(),
                                     QStringLiteral("dataLocationsEntry"));
    connect(dataFolders, &QPushButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        if (!navigator) return;
        // Having `this` as context ends only the click connection with the screen. The callback
        // handed to the navigator is separate and may run after the screen is gone, hence the
        // guarded pointer.
        QPointer<CalcPage> self(this);
        navigator->push(new DataLocationsPage, [self] {
            if (!self) return;
            // The vaults are listed before the rebuild, because the page chooses its entries by
            // _knownVaults.
            self->_listVaults();
            self->_build();
        });
    });
    column->addWidget(dataFolders);
    _addPhoneEntries(column);
    if (_knownVaults.isEmpty()) {
        QPushButton* setup = menuEntry(IconKind::key, QColor(0x4A, 0xDE, 0x80), S::calc_setup_password(),
                                   QStringLiteral("setupPasswordEntry"));
        connect(setup, &QPushButton::clicked, this, &CalcPage::setVaultPassword);
        column->addWidget(setup);
    }
    column->addStretch(1);

    auto* copyrightRow = new QHBoxLayout;
    copyrightRow->addStretch(1);
    auto* logo = new QLabel;
    logo->setPixmap(calculatorIcon(23, page->devicePixelRatioF()));
    auto* copyright = new QLabel(S::common_copyright());
    copyright->setObjectName(QStringLiteral("aboutCopyright"));
    copyright->setStyleSheet(QStringLiteral("font-size: 14px;"));
    copyrightRow->addWidget(logo);
    copyrightRow->addSpacing(8);
    copyrightRow->addWidget(copyright);
    copyrightRow->addStretch(1);
    column->addLayout(copyrightRow);
    auto* licenses = new QPushButton(S::calc_licenses());
    licenses->setObjectName(QStringLiteral("licensesButton"));
    licenses->setProperty("kind", "text");
    licenses->setStyleSheet(QStringLiteral("font-size: 10px; padding: 4px 8px;"));
    // A click must not take the keyboard focus from the page, which needs it for Escape.
    licenses->setFocusPolicy(Qt::NoFocus);
    connect(licenses, &QPushButton::clicked, this, [this] {
        Navigator* navigator = Navigator::of(this);
        // The first pair of parentheses fetches the stored factory, the second calls it to make a
        // new page.
        if (navigator && licensesPageFactory()) navigator->push(licensesPageFactory()());
    });
    column->addWidget(licenses, 0, Qt::AlignHCenter);
    column->addSpacing(36);

    layout->addWidget(pageScroll(content), 1);
    return page;
}

} // namespace ombrel
