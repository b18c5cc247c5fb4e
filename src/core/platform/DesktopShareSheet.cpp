#include "core/platform/DesktopShareSheet.h"

#include "core/Errors.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ombrel {

QCoro::Task<void> DesktopShareSheet::shareFile(QString path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw OmbrelError(
            QStringLiteral("no program could open %1").arg(QFileInfo(path).fileName()));
    co_return;
}

} // namespace ombrel
