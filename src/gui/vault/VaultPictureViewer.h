// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"
#include "core/store/CurDirFileInfo.h"
#include "core/store/VaultFiles.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;

namespace ombrel {

class OpenVault;
class PictureView;
class VaultFolderModel;
class ZoomTurnController;

// One page of the viewer for a gallery item shown as a picture. It decrypts its own
// item while it exists (the bytes live in the record's imageData and are freed when
// the page goes) and shows it decoded at the screen's pixel width.
class VaultPictureViewer : public QWidget {
    Q_OBJECT
public:
    VaultPictureViewer(VaultFolderModel& folder, int index, QWidget* parent = nullptr);
    ~VaultPictureViewer() override;

    int index() const { return _index; }
    const CurDirEntry& item() const { return _item; }
    bool decrypting() const { return _decrypting; }
    PictureView* view() const { return _view; }
    // What the page says when its item could not be read; empty while it could.
    QString failure() const;

    // Redraws from the item: its picture and its quarter turns.
    void rebuild();
    // The page being handled follows the controller; the others show the start state.
    void setController(ZoomTurnController* controller);

    // The width pictures are decoded at: the screen's width in device pixels.
    static int decodeWidth(const QWidget* widget);

signals:
    // The picture has been decoded and is shown (or the bytes are no picture).
    void pictureReady();
    // The item could not be read or decrypted; the page says so instead of the ring.
    void pictureFailed();

private:
    void load(const OpenVault& vault);
    static QCoro::Task<void> _decrypt(QPointer<VaultPictureViewer> self, std::shared_ptr<VaultFiles> files, AesKey key,
                                      CurDirEntry item, int maxWidth);
    static QCoro::Task<void> _decode(QPointer<VaultPictureViewer> self, QByteArray bytes,
                                     int maxWidth);
    void showDecoded(QImage image);
    void showFailure(const QString& error);

    int _index;
    CurDirEntry _item;
    bool _decrypting = false;
    PictureView* _view;
    QLabel* _failure;
};

} // namespace ombrel
