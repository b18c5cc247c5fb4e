// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/DesktopShareSheet.h"

#include "core/Errors.h"
#include "core/app/S.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ombrel {

// Hands a local file to the desktop's default program and throws an OmbrelError with the bare file
// name when that is refused.
QCoro::Task<void> DesktopShareSheet::shareFile(QString path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw OmbrelError(S::vault_share_no_program(QFileInfo(path).fileName()));
    // With nothing awaited here, this is what makes the function a coroutine, so the throw reaches
    // the caller through the task.
    co_return;
}

} // namespace ombrel
