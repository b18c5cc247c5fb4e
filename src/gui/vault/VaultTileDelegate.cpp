// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultTileDelegate.h"

#include "core/app/Util.h"
#include "core/store/SafeName.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Theme.h"
#include "gui/vault/ThumbnailCache.h"
#include "gui/vault/VaultGridModel.h"
#include "gui/vault/VaultGridPage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>

#include <algorithm>

namespace ombrel {

namespace {

constexpr qreal kRadius = 8;

// Icons are drawn from outlines; a tile draws them from a pixmap kept per size.
QPixmap cachedIcon(IconKind kind, const QColor& color, int size, qreal dpr) {
    const QString key = QStringLiteral("tileIcon/%1/%2/%3/%4")
                            .arg(int(kind))
                            .arg(color.rgba(), 0, 16)
                            .arg(size)
                            .arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = iconPixmap(kind, color, size, dpr);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void drawIcon(QPainter& p, IconKind kind, const QColor& color, const QRectF& box) {
    // Drawn at the pixels it will cover, so it stays sharp under the tile's scale.
    const qreal scale = p.worldTransform().m11() * p.device()->devicePixelRatioF();
    const int size = std::max(1, qCeil(box.width()));
    p.drawPixmap(box, cachedIcon(kind, color, size, std::max<qreal>(1, scale)), QRectF());
}

// Draws an image filling `box`, cut to the box's proportions around its centre.
void drawCover(QPainter& p, const QImage& image, const QRectF& box) {
    const qreal scale = std::max(box.width() / image.width(), box.height() / image.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    p.drawImage(box, image, source);
}

QColor dim(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The font of a file's name at the bottom of a tile `h` high.
QFont nameFont(QFont font, qreal h) {
    font.setPixelSize(std::clamp(qRound(h / 12), 9, 13));
    return font;
}

qreal nameStripHeight(const QFont& font) {
    return QFontMetricsF(font).height() + 4;
}

} // namespace

// The folder picture: a tab behind a body, in the tile's folder colour.
void drawFolderPicture(QPainter& p, const QRectF& area) {
    const qreal w = area.width(), h = area.height();
    const QColor back(0xE0, 0xA8, 0x3A);
    const QColor front(0xF5, 0xC2, 0x5B);
    QPainterPath tab;
    tab.addRoundedRect(QRectF(area.x() + w * 0.06, area.y() + h * 0.08, w * 0.38, h * 0.2), h * 0.05, h * 0.05);
    QPainterPath body;
    body.addRoundedRect(QRectF(area.x() + w * 0.06, area.y() + h * 0.16, w * 0.88, h * 0.76), h * 0.06, h * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    // Drawn one after the other: the union of two rounded outlines loses their overlap
    // at some sizes, which then shows as a dark band through the tab.
    p.drawPath(tab);
    p.drawPath(body);
    QPainterPath lid;
    lid.addRoundedRect(QRectF(area.x() + w * 0.06, area.y() + h * 0.26, w * 0.88, h * 0.66), h * 0.06, h * 0.06);
    p.setBrush(front);
    p.drawPath(lid);
}

VaultTileDelegate::VaultTileDelegate(const VaultGridModel* model, const VaultFolderModel& folder, const TileSize& tiles,
                                     std::function<void(const CurDirEntry&)> needsWork, QObject* parent)
    : QStyledItemDelegate(parent), _model(model), _folder(folder), _tiles(tiles), _needsWork(std::move(needsWork)) {}

QSize VaultTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(qRound(_tiles.itemWidth) + 4, qRound(_tiles.itemHeight) + 4);
}

bool VaultTileDelegate::tileReady(const CurDirFileInfo& item, qreal itemWidth) {
    const EncFileInfo& info = *item.info;
    if (!info.loaded()) return false;
    if (info.thumbnail().isEmpty()) return true;
    return ThumbnailCache::instance().find(info.fileID, info.thumbnail(), ThumbnailCache::decodeWidth(itemWidth)).has_value();
}

void VaultTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CurDirEntry item = _model->entry(index.row());
    if (!item) return;
    if (!tileReady(*item, _tiles.itemWidth) && _needsWork) _needsWork(item);
    const QRectF tile = QRectF(option.rect).adjusted(2, 2, -2, -2);
    const qreal w = _tiles.itemWidth, h = _tiles.itemHeight;
    if (tile.width() <= 0 || w <= 0 || h <= 0) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(tile.topLeft());
    const qreal scale = std::min(tile.width() / w, tile.height() / h);
    p.scale(scale, scale);
    paintTile(p, *item, w, h);
    if (option.state & QStyle::State_HasFocus) paintFocusFrame(p, w, h);
    p.restore();
}

// The keyboard's place: a white ring inside a dark one, seen on bright and dark tiles.
void VaultTileDelegate::paintFocusFrame(QPainter& p, qreal w, qreal h) const {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 160), 5));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), kRadius, kRadius);
    p.setPen(QPen(Qt::white, 2.5));
    p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), kRadius, kRadius);
}

void VaultTileDelegate::paintTile(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const {
    const QRectF box(0, 0, w, h);
    QPainterPath rounded;
    rounded.addRoundedRect(box, kRadius, kRadius);
    p.save();
    p.setClipPath(rounded);
    p.fillRect(box, theme().tileColor);
    const EncFileInfo& info = *item.info;
    if (!info.loaded()) {
        const qreal s = h / 3;
        drawIcon(p, IconKind::photo, dim(theme().folderNameColor, 0.25), QRectF((w - s) / 2, (h - s) / 2, s, s));
    } else if (item.isDir) {
        paintFolder(p, item, w, h);
    } else {
        paintFile(p, item, w, h);
        const bool named = _folder.vaultCfg.showFileNames;
        // The badge stands above the name, never over its end.
        const qreal bottom = named ? h - nameStripHeight(nameFont(p.font(), h)) : h;
        if (info.fileType() == FileType::mov) paintVideoMarks(p, info, w, h, bottom);
        if (named) paintFileName(p, info, w, h);
    }
    p.restore();
    if (_folder.selectionMode) paintSelection(p, item, w, h);
    else if (_folder.pendingAction == CtxMenuAction::move && _folder.selectedItems.contains(item.path)) paintCutMark(p, w, h);
}

// A cut item waits for its paste faded, in a dashed outline.
void VaultTileDelegate::paintCutMark(QPainter& p, qreal w, qreal h) const {
    QColor veil = QColor::fromRgba(Palette::background);
    veil.setAlphaF(0.55f);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, w, h), kRadius, kRadius);
    p.fillPath(rounded, veil);
    QColor accent = theme().selectionColor;
    accent.setAlpha(255);
    QPen dashes(accent, 2, Qt::DashLine);
    p.setPen(dashes);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), kRadius, kRadius);
}

void VaultTileDelegate::paintFolder(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const {
    const EncFileInfo& info = *item.info;
    const QRectF area((w - (h - 2)) / 2, 0, h - 2, 0.8 * h);
    drawFolderPicture(p, area);
    if (!info.thumbnail().isEmpty()) {
        const std::optional<QImage> cover =
            ThumbnailCache::instance().find(info.fileID, info.thumbnail(), ThumbnailCache::decodeWidth(w));
        if (cover && !cover->isNull()) {
            const qreal s = 0.56 * h;
            const QRectF square(area.center().x() - s / 2, area.center().y() - s / 2 + 0.04 * h, s, s);
            QPainterPath clip;
            clip.addRoundedRect(square, 4, 4);
            p.save();
            p.setClipPath(clip, Qt::IntersectClip);
            drawCover(p, *cover, square);
            p.restore();
        }
    }
    // The name in bold, shrunk to fit when it is too wide for the box.
    const QRectF nameBox(0, 0.8 * h, w, 0.2 * h);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, qRound(nameBox.height() * 0.6)));
    const QFontMetricsF metrics(font);
    const qreal textWidth = metrics.horizontalAdvance(info.origPath());
    p.save();
    p.setFont(font);
    p.setPen(theme().folderNameColor);
    if (textWidth > nameBox.width() - 8) {
        const qreal shrink = (nameBox.width() - 8) / textWidth;
        p.translate(nameBox.center());
        p.scale(shrink, shrink);
        p.translate(-nameBox.center());
        const QRectF wide(nameBox.center().x() - textWidth / 2, nameBox.y(), textWidth, nameBox.height());
        p.drawText(wide, Qt::AlignCenter, info.origPath());
    } else {
        p.drawText(nameBox, Qt::AlignCenter, info.origPath());
    }
    p.restore();
}

void VaultTileDelegate::paintFile(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const {
    const EncFileInfo& info = *item.info;
    std::optional<QImage> thumb;
    if (!info.thumbnail().isEmpty())
        thumb = ThumbnailCache::instance().find(info.fileID, info.thumbnail(), ThumbnailCache::decodeWidth(w));
    if (thumb && !thumb->isNull()) {
        drawCover(p, *thumb, QRectF(0, 0, w, h));
        return;
    }
    // No thumbnail at all, or one that did not decode: the photo icon. One still
    // being decoded shows the bare tile for a moment.
    if (!info.thumbnail().isEmpty() && !thumb) return;
    // Pictures and videos without a thumbnail show a photo; any other file a document,
    // as its page in the viewer does.
    const FileType type = info.fileType();
    const IconKind kind = type == FileType::pic || type == FileType::mov ? IconKind::photo : IconKind::document;
    const qreal s = h / 3;
    drawIcon(p, kind, dim(theme().folderNameColor, 0.6), QRectF((w - s) / 2, (h - s) / 2, s, s));
}

void VaultTileDelegate::paintVideoMarks(QPainter& p, const EncFileInfo& info, qreal w, qreal h, qreal bottom) const {
    const qreal play = std::max(h / 3, 52.0);
    drawIcon(p, IconKind::playCircle, Qt::white, QRectF((w - play) / 2, (h - play) / 2, play, play));

    const qreal s = std::min(h / 5, 30.0);
    QFont font = p.font();
    font.setPixelSize(std::max(1, qRound(s - 8)));
    // A record without a length shows the camera alone: "00:00" would be a wrong length.
    const QString text = info.videoDurationMs() > 0 ? durationToHMS(info.videoDurationMs() / 1000) : QString();
    const qreal textWidth = text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text);
    const qreal badgeWidth = text.isEmpty() ? s : (s - 6) + textWidth + 10;
    const QRectF badge(w - badgeWidth - 4, bottom - s - 4, badgeWidth, s);
    p.setPen(Qt::NoPen);
    p.setBrush(theme().tileBadgeColor);
    p.drawRoundedRect(badge, s / 4, s / 4);
    drawIcon(p, IconKind::videocam, Qt::white, QRectF(badge.x() + 3, badge.y() + 3, s - 6, s - 6));
    if (text.isEmpty()) return;
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(badge.x() + s - 2, badge.y(), textWidth + 4, s), Qt::AlignCenter, text);
}

void VaultTileDelegate::paintFileName(QPainter& p, const EncFileInfo& info, qreal w, qreal h) const {
    const QFont font = nameFont(p.font(), h);
    const QFontMetricsF metrics(font);
    const qreal line = nameStripHeight(font);
    const QRectF strip(0, h - line, w, line);
    // On pictures and videos the name must stay readable: a shade behind it.
    p.fillRect(strip, theme().tileBadgeColor);
    p.setFont(font);
    p.setPen(theme().folderNameColor);
    const QString name = metrics.elidedText(lastPathComponent(info.origPath()), Qt::ElideRight, w - 8);
    p.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
}

void VaultTileDelegate::paintSelection(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const {
    const bool selected = _folder.selectedItems.contains(item.path);
    QColor accent = theme().selectionColor;
    accent.setAlpha(255);
    if (selected) {
        p.setPen(QPen(accent, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), kRadius, kRadius);
    }
    const qreal s = std::clamp(h / 7, 18.0, 28.0);
    drawIcon(p, selected ? IconKind::checkCircle : IconKind::circle, selected ? accent : QColor(Qt::white),
             QRectF(w - s - 6, 6, s, s));
}

} // namespace ombrel
