// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/store/DataLocationsPage.h"

#include "core/app/LogCategories.h"
#include "core/app/ProgramFolders.h"
#include "core/app/RootDir.h"
#include "core/app/S.h"
#include "core/store/DataLocations.h"
#include "gui/kit/Discard.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// Builds a page with one card per data folder, in the order DataLocations::all() gives them. The
// constructor lays out what stays (bar, hint, Add button) and redraw() makes the cards, the only
// part that changes. No copy of the list is kept: forgetting a folder or adding one changes
// DataLocations first and then calls redraw(), which throws every card away and reads the list and
// the disk again. Adding waits for the user, so the page may be gone by the time it goes on.
QString subtitleOf(const QString& folder) {
    QStringList parts;
    if (DataLocations::isDefault(folder))
        parts << (rootIsUserDataFolder(programFolders().root) ? S::data_loc_default_user() : S::data_loc_default());
    // Also true for a path that exists but is a file. A default folder that is missing gets both
    // parts, joined by the dot below.
    if (!QFileInfo(folder).isDir()) {
        parts << S::data_loc_missing();
    } else {
        const auto count = DataLocations::vaultsIn(folder).size();
        // Zero takes the plural text, as 2 does; only exactly 1 takes the other.
        parts << (count == 1 ? S::data_loc_one_vault() : S::data_loc_vaults(count));
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace

DataLocationsPage::DataLocationsPage(QWidget* parent) : QWidget(parent), _cards(new QVBoxLayout) {
    QVBoxLayout* layout = setUpPage(this, QStringLiteral("dataLocationsPage"));
    QAbstractButton* back = backButton();
    connect(back, &QAbstractButton::clicked, this, &DataLocationsPage::_close);
    layout->addWidget(windowBar(new AppBar(S::data_loc_title(), back, QColor::fromRgba(Palette::surface))));

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* hint = new QLabel(S::data_loc_hint());
    hint->setObjectName(QStringLiteral("dataLocHint"));
    hint->setProperty("kind", "muted");
    hint->setWordWrap(true);
    column->addWidget(hint);
    _cards->setSpacing(10);
    // From here _cards belongs to the content widget's layout, so the cards redraw() adds become
    // children of that widget. Until then the layout made in the initializer list has no parent.
    column->addLayout(_cards);
    auto* add = new QPushButton(icon(IconKind::newFolder, QColor::fromRgba(Palette::accent)), S::data_loc_add());
    add->setObjectName(QStringLiteral("dataLocAdd"));
    add->setProperty("kind", "text");
    add->setIconSize(QSize(22, 22));
    // The task is dropped: the coroutine runs on by itself, so _add() has to catch its own
    // failures.
    connect(add, &QPushButton::clicked, this, [this] { _add(); });
    column->addWidget(add, 0, Qt::AlignLeft);
    // Takes up the spare height, so that a few cards stay together at the top.
    column->addStretch(1);

    layout->addWidget(pageScroll(content), 1);
    redraw();
}

void DataLocationsPage::redraw() {
    // takeAt() hands over the layout item, and deleting that item does not delete its widget. So
    // the widget is discarded first, while the item can still name it.
    while (QLayoutItem* item = _cards->takeAt(0)) {
        discardWidget(item->widget());
        delete item;
    }
    const QStringList folders = DataLocations::all();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString& folder = folders[i];
        // Counted from 1 and by position, not by folder: once the second of three is forgotten,
        // the third card's names end in 2 after the redraw.
        const QString n = QString::number(i + 1);
        const bool exists = QFileInfo(folder).isDir();
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("dataLocCard_") + n);
        card->setProperty("kind", "card");
        card->setAttribute(Qt::WA_StyledBackground);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 12, 8, 12);
        row->setSpacing(12);
        auto* folderIcon = new QLabel;
        folderIcon->setObjectName(QStringLiteral("dataLocIcon_") + n);
        folderIcon->setPixmap(iconPixmap(exists ? IconKind::folder : IconKind::folderOff,
                                         QColor::fromRgba(exists ? Palette::accent : Palette::muted), 26,
                                         devicePixelRatioF()));
        folderIcon->setProperty("exists", exists);
        row->addWidget(folderIcon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        // Only the shown text gets the platform's separators; the folder handed to remove() below
        // stays as DataLocations gave it.
        auto* title = new QLabel(S::data_loc_n(i + 1) + QDir::toNativeSeparators(folder));
        title->setObjectName(QStringLiteral("dataLocTitle_") + n);
        title->setWordWrap(true);
        title->setStyleSheet(QStringLiteral("font-size: 15px;"));
        auto* subtitle = new QLabel(subtitleOf(folder));
        subtitle->setObjectName(QStringLiteral("dataLocSubtitle_") + n);
        subtitle->setProperty("kind", "muted");
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // The default folder gets no button, so it cannot be forgotten from here.
        if (!DataLocations::isDefault(folder)) {
            QAbstractButton* forget = iconButton(IconKind::close, QStringLiteral("dataLocRemove_") + n,
                                                 QColor::fromRgba(Palette::muted), 20);
            forget->setToolTip(S::data_loc_remove());
            // The folder is captured by value, since the list it comes from ends with this
            // redraw(). The redraw() inside also discards the card that holds the clicked button,
            // while its signal is still being delivered.
            connect(forget, &QAbstractButton::clicked, this, [this, folder] {
                DataLocations::remove(folder);
                redraw();
            });
            row->addWidget(forget, 0, Qt::AlignTop);
        }
        _cards->addWidget(card);
    }
}

QCoro::Task<> DataLocationsPage::_add() {
    QPointer<DataLocationsPage> self(this);
    std::optional<QString> added;
    try {
        auto picking = DataLocations::pickAndAdd(S::data_loc_pick_title());
        added = co_await picking;
    } catch (...) {
        logSwallowed(lcStore, "data location not added");
        co_return; // a folder that cannot be made is not added; the screen stays as it is
    }
    // Without a new folder nothing has changed and the cards stay. The page can be closed while
    // the picker is open, hence the guard.
    if (added && self) self->redraw();
}

void DataLocationsPage::_close() {
    // On a page that no navigator holds, this does nothing.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(this);
}

} // namespace ombrel
