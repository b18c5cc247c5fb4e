// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"

#include <QStyledItemDelegate>

#include <functional>

namespace ombrel {

class VaultFolderModel;
class VaultGridModel;
struct TileSize;

// The folder picture, a tab behind a body, filling `area`.
void drawFolderPicture(QPainter& p, const QRectF& area);

// Draws the grid's tiles from their records: a tile is drawn at the page's tile
// size and scaled to fit its cell; the folder says what is selected or cut and
// whether names are shown. A tile whose record or thumbnail is not ready
// is drawn as far as it can be and handed to `needsWork`; the page does the work
// after the frame and asks for the tile again.
class VaultTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    VaultTileDelegate(const VaultGridModel* model, const VaultFolderModel& folder, const TileSize& tiles,
                      std::function<void(const CurDirEntry&)> needsWork, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Whether everything the tile shows is ready (record decoded, thumbnails cached for
    // tiles `itemWidth` wide).
    static bool tileReady(const CurDirFileInfo& item, qreal itemWidth);

private:
    void paintTile(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const;
    void paintFolder(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const;
    void paintFile(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const;
    // `bottom`: where the tile's free area ends (above the name when names are shown).
    void paintVideoMarks(QPainter& p, const EncFileInfo& info, qreal w, qreal h, qreal bottom) const;
    void paintFileName(QPainter& p, const EncFileInfo& info, qreal w, qreal h) const;
    void paintSelection(QPainter& p, const CurDirFileInfo& item, qreal w, qreal h) const;
    void paintCutMark(QPainter& p, qreal w, qreal h) const;
    void paintFocusFrame(QPainter& p, qreal w, qreal h) const;

    const VaultGridModel* _model;
    const VaultFolderModel& _folder;
    const TileSize& _tiles;
    std::function<void(const CurDirEntry&)> _needsWork;
};

} // namespace ombrel
