// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultPictureViewer.h"

#include "core/Errors.h"
#include "core/app/S.h"
#include "core/store/SafeName.h"
#include "core/vault/OpenVault.h"
#include "core/vault/PictureLoader.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/PictureView.h"

#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace ombrel {

VaultPictureViewer::VaultPictureViewer(VaultFolderModel& folder, int index, QWidget* parent)
    : QWidget(parent), _index(index), _view(new PictureView), _failure(new QLabel(_view)) {
    setObjectName(QStringLiteral("vaultPictureViewer"));
    // The viewer around the pages handles the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    _failure->setObjectName(QStringLiteral("pictureFailure"));
    _failure->setAlignment(Qt::AlignCenter);
    _failure->setWordWrap(true);
    _failure->setStyleSheet(
        QStringLiteral("color: white; font-size: 16px; background: transparent; padding: 24px;"));
    _failure->hide();
    auto* failureLayout = new QVBoxLayout(_view);
    failureLayout->addWidget(_failure);
    const QList<CurDirEntry> items = folder.galleryItems();
    if (index >= 0 && index < items.size()) _item = items[index];
    rebuild();
    load(folder.vault());
}

VaultPictureViewer::~VaultPictureViewer() {
    // Only the pages on screen hold decrypted pictures.
    if (_item && _item->info) releasePictureBytes(_item->info->imageData);
}

int VaultPictureViewer::decodeWidth(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    if (!screen) return 0;
    return qRound(screen->geometry().width() * screen->devicePixelRatio());
}

void VaultPictureViewer::rebuild() {
    const int turn = _item ? _item->rotation % 360 : 0;
    _view->setQuarterTurns(turn < 0 ? turn + 360 : turn);
}

void VaultPictureViewer::setController(ZoomTurnController* controller) {
    _view->setController(controller);
}

void VaultPictureViewer::load(const OpenVault& vault) {
    if (!_item || _item->isDir || !_item->info || _decrypting) return;
    if (!_item->info->imageData.isEmpty()) {
        _decode(this, _item->info->imageData, decodeWidth(this));
        return;
    }
    _decrypt(this, vault.files(), vault.key(), _item, decodeWidth(this));
}

QCoro::Task<void> VaultPictureViewer::_decrypt(QPointer<VaultPictureViewer> self, std::shared_ptr<VaultFiles> files,
                                               AesKey key, CurDirEntry item, int maxWidth) {
    self->_decrypting = true;
    LoadedPicture picture;
    QString failure;
    if (files && key) {
        try {
            auto job = loadVaultPicture(files, item->path, key, maxWidth);
            picture = co_await job;
        } catch (const FormatError&) {
            // A damaged item stays on the ring.
        } catch (const AuthenticationError&) {
        } catch (const std::exception& error) {
            // A phone's or the network's failure to deliver is said; on this PC a file
            // that cannot be read stays on the ring like a damaged one.
            if (!files->writable()) failure = QString::fromUtf8(error.what());
        }
    }
    if (!self) {
        releasePictureBytes(picture.bytes);
        co_return;
    }
    self->_decrypting = false;
    // A phone that went away is said on the page: a ring that never ends would
    // leave the user waiting for nothing.
    if (!failure.isEmpty()) {
        self->showFailure(failure);
        co_return;
    }
    if (picture.bytes.isEmpty()) co_return;
    item->info->imageData = std::move(picture.bytes);
    self->showDecoded(std::move(picture.image));
}

QCoro::Task<void> VaultPictureViewer::_decode(QPointer<VaultPictureViewer> self, QByteArray bytes,
                                              int maxWidth) {
    auto job = decodePictureOffThread(std::move(bytes), maxWidth);
    QImage image = co_await job;
    if (self) self->showDecoded(std::move(image));
}

QString VaultPictureViewer::failure() const {
    return _failure->isHidden() ? QString() : _failure->text();
}

void VaultPictureViewer::showFailure(const QString& error) {
    const QString origPath = _item->info->origPath();
    const QString name =
        origPath.isEmpty() ? lastPathComponent(_item->path) : lastPathComponent(origPath);
    _view->showRing(false);
    _failure->setText(S::viewer_item_unreadable(name, error));
    _failure->show();
    emit pictureFailed();
}

void VaultPictureViewer::showDecoded(QImage image) {
    // Bytes that are no picture show nothing rather than a ring that never ends.
    if (image.isNull()) _view->showRing(false);
    _view->setImage(std::move(image));
    emit pictureReady();
}

} // namespace ombrel
