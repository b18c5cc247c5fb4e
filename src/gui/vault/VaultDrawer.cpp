// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultDrawer.h"

#include "core/app/S.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Theme.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// Shows a side panel over its parent widget and turns clicks on its entries into signals, leaving
// the actions to whoever is connected. The constructor builds the whole panel once and hides it;
// open() fits it to the parent, shows it and takes the keyboard, and close() hides it and gives
// the keyboard back. The tick beside the file names entry follows setShowFileNames and not the
// click, so the receiver of the signal has to report the new state.
QPushButton* drawerEntry(const QString& text, const QString& objectName) {
    auto* entry = new QPushButton(text);
    entry->setObjectName(objectName);
    entry->setFlat(true);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px 16px; font-size: 15px; "
                                        "color: %1; border: none; } QPushButton:hover { background: %2; }")
                             .arg(QColor::fromRgba(Palette::text).name(), QColor::fromRgba(Palette::raised).name()));
    return entry;
}

QLabel* mutedText(const QString& text, int pixelSize) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(QColor::fromRgba(Palette::muted).name())
                             .arg(pixelSize));
    return label;
}

} // namespace

// The screen becomes the parent widget, which open() and close() rely on for the size and the
// focus; a null screen would fail there.
VaultDrawer::VaultDrawer(QWidget* screen, bool offersPasswordChange) : QWidget(screen), _panel(new QFrame(this)) {
    setObjectName(QStringLiteral("vaultDrawer"));
    // A widget needs a focus policy that admits it before setFocus in open() can bring key presses
    // to keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    _panel->setObjectName(QStringLiteral("vaultDrawerPanel"));
    _panel->setFixedWidth(kWidth);
    // The selector names the panel, so the background is not handed on to the labels and buttons
    // inside it.
    _panel->setStyleSheet(QStringLiteral("#vaultDrawerPanel { background: %1; }").arg(QColor::fromRgba(Palette::surface).name()));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 24, 16, 16);
    auto* picture = new QLabel;
    picture->setPixmap(calculatorIcon(56, devicePixelRatioF()));
    headerColumn->addWidget(picture);
    auto* title = new QLabel(S::vault_drawer_title());
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    headerColumn->addWidget(title);
    headerColumn->addWidget(mutedText(S::common_version(), 12));
    column->addWidget(header);

    QPushButton* fileNames = drawerEntry(S::vault_menu_show_file_names(), QStringLiteral("showFileNames"));
    // The layout sits inside the button itself; its stretch pushes the tick to the right edge,
    // over the same clickable row.
    auto* fileNamesRow = new QHBoxLayout(fileNames);
    fileNamesRow->setContentsMargins(0, 0, 12, 0);
    fileNamesRow->addStretch(1);
    auto* check = new QPushButton;
    check->setFlat(true);
    // Made through a QPushButton pointer because setFlat does not exist in QAbstractButton, the
    // type of the field.
    _fileNamesCheck = check;
    _fileNamesCheck->setObjectName(QStringLiteral("showFileNamesCheck"));
    _fileNamesCheck->setCheckable(true);
    // Mouse clicks on the tick fall through to the row's button, so the whole row gives one signal
    // and the tick does not toggle itself.
    _fileNamesCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fileNamesCheck->setStyleSheet(QStringLiteral("border: none;"));
    fileNamesRow->addWidget(_fileNamesCheck);
    connect(fileNames, &QPushButton::clicked, this, &VaultDrawer::showFileNamesToggled);
    column->addWidget(fileNames);

    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(Palette::line).name()));
    column->addWidget(divider);

    if (offersPasswordChange) {
        QPushButton* changePassword = drawerEntry(S::vault_drawer_change_pwd(), QStringLiteral("changePassword"));
        // The drawer closes first, so the focus is back on the screen before a receiver opens
        // something that wants it.
        connect(changePassword, &QPushButton::clicked, this, [this] {
            close();
            emit changePasswordRequested();
        });
        column->addWidget(changePassword);
    }
    QPushButton* about = drawerEntry(S::common_about(), QStringLiteral("drawerAbout"));
    connect(about, &QPushButton::clicked, this, [this] {
        close();
        emit aboutRequested();
    });
    column->addWidget(about);
    QPushButton* exitVault = drawerEntry(S::vault_drawer_exit_vault(), QStringLiteral("exitVault"));
    // Unlike the two entries above, this one leaves the drawer open and just emits.
    connect(exitVault, &QPushButton::clicked, this, &VaultDrawer::exitRequested);
    column->addWidget(exitVault);
    column->addStretch(1);

    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(16, 0, 16, 0);
    auto* logo = new QLabel;
    logo->setPixmap(calculatorIcon(24, devicePixelRatioF()));
    foot->addWidget(logo);
    foot->addWidget(mutedText(S::common_copyright(), 11), 1);
    column->addLayout(foot);
    // A child hidden explicitly stays hidden when its parent is shown, so the drawer waits for
    // open().
    hide();
}

void VaultDrawer::setShowFileNames(bool on) {
    // setChecked does not emit clicked, so setting the tick from outside does not come back as
    // showFileNamesToggled.
    _fileNamesCheck->setChecked(on);
    const QColor color = QColor::fromRgba(on ? Palette::accent : Palette::muted);
    _fileNamesCheck->setIcon(icon(on ? IconKind::checkBoxOn : IconKind::checkBoxOff, color, 22));
}

void VaultDrawer::open() {
    // Taken anew at each opening, as nothing in this class follows the parent when it is resized.
    setGeometry(parentWidget()->rect());
    _panel->setGeometry(0, 0, kWidth, height());
    show();
    // Puts the drawer above siblings that were created or raised after it.
    raise();
    // The keyboard comes along, so that Escape closes the drawer as it closes the pages.
    setFocus(Qt::PopupFocusReason);
}

void VaultDrawer::close() {
    // Asked before hide(), which moves the focus away. If the focus was elsewhere, it is left
    // there.
    const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus) parentWidget()->setFocus(Qt::PopupFocusReason);
}

void VaultDrawer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(event);
}

void VaultDrawer::mousePressEvent(QMouseEvent* event) {
    // Clicks the panel's children ignore arrive here too, in the drawer's coordinates: x = 100
    // lies on the panel and keeps it open, x = 300 closes it.
    if (!_panel->geometry().contains(event->position().toPoint())) close();
}

void VaultDrawer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Black at 120 of 255 dims the screen below; the panel is a child, painted afterwards, and
    // stays undimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, 120));
}

} // namespace ombrel
