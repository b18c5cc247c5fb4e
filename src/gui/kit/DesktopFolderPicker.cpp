// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/DesktopFolderPicker.h"

#include "gui/kit/Dialogs.h"
#include "gui/kit/WindowChrome.h"

#include <QFileDialog>

namespace ombrel {

QCoro::Task<std::optional<QString>> DesktopFolderPicker::pickFolder(QString title, QString start) {
    auto* dialog = new QFileDialog(OmbrelWindow::current(), title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setObjectName(QStringLiteral("folderPicker"));
    // Where Qt draws the dialog itself, its first size cuts the dates and the places off.
    dialog->resize(760, 480);
    QString chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [&chosen](const QString& path) { chosen = path; });
    auto closed = awaitDialog(dialog);
    if (co_await closed != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return QDir::fromNativeSeparators(chosen);
}

} // namespace ombrel
