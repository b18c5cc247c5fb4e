// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultFilePage.h"

#include "core/app/S.h"
#include "core/app/Util.h"
#include "core/store/EncFileInfo.h"
#include "core/store/SafeName.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// Builds a still page that names a file instead of showing its contents: an icon, the name, the
// size and a hint, stacked and centred. shows() decides from the record's file type whether an
// entry gets such a page, and the constructor reads the entry once, so later changes to the record
// do not reach the labels.
constexpr int kIconSize = 96;
constexpr int kTextWidth = 420;

QLabel* centredLabel(const QString& text, const QString& objectName, int pixelSize, bool bold, QRgb colour) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                             .arg(QColor::fromRgba(colour).name())
                             .arg(pixelSize)
                             .arg(bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    // A centred item gets its size hint, which knows nothing of the wrapping: the height
    // is measured once the style sheet has set the font.
    label->ensurePolished();
    // For a name that wraps to two lines at 420 pixels the label gets the height of both. The size
    // is fixed, so a text set later would not be measured again.
    label->setFixedSize(kTextWidth, label->heightForWidth(kTextWidth));
    return label;
}

} // namespace

bool VaultFilePage::shows(const CurDirEntry& item) {
    // The entry and its record are tested before the type is read; an empty entry, a folder or an
    // entry without a record gives false.
    if (!item || item->isDir || !item->info) return false;
    const FileType type = item->info->fileType();
    return type != FileType::pic && type != FileType::mov;
}

VaultFilePage::VaultFilePage(const CurDirEntry& item, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vaultFilePage"));
    // The viewer around the pages handles the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without an entry or a record the page is still built, with an empty name and a size of 0.
    const QString name = item && item->info ? lastPathComponent(item->info->origPath()) : QString();
    const qint64 size = item && item->info ? item->info->fileSize() : 0;

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("fileKindIcon"));
    icon->setPixmap(iconPixmap(IconKind::document, QColor::fromRgba(Palette::muted), kIconSize, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    // This stretch and the equal one at the end share the spare height, which keeps the block in
    // the middle.
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(centredLabel(name, QStringLiteral("fileName"), 20, true, Palette::text), 0, Qt::AlignHCenter);
    column->addWidget(centredLabel(formatFileSize(size), QStringLiteral("fileSize"), 15, false, Palette::muted), 0,
                      Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(centredLabel(S::viewer_file_hint(), QStringLiteral("fileHint"), 14, false, Palette::muted), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace ombrel
