// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/VaultScreensTakedown.h"

#include "gui/kit/Navigator.h"
#include "gui/video/VaultVideoPlayer.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace ombrel {

namespace {

// The program's own windows above its main window; closing one may take others with it.
QList<QPointer<QWidget>> shownTopLevels() {
    QList<QPointer<QWidget>> shown;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) shown.append(top);
    return shown;
}

} // namespace

void takeDownVaultScreens(QWidget* frame) {
    for (VaultVideoPlayer* video : frame->window()->findChildren<VaultVideoPlayer*>()) video->release();
    // Menus first: one may have been opened from a dialog.
    for (const QPointer<QWidget>& top : shownTopLevels())
        if (top && top->windowType() == Qt::Popup) top->close();
    for (const QPointer<QWidget>& top : shownTopLevels()) {
        auto* dialog = qobject_cast<QDialog*>(top.data());
        if (!dialog) continue;
        // The dialog's waiting caller is told it was dismissed; it no longer blocks anything.
        dialog->reject();
        if (dialog->isVisible()) dialog->hide();
    }
    if (Navigator* navigator = Navigator::of(frame)) navigator->popToFirst();
}

} // namespace ombrel
