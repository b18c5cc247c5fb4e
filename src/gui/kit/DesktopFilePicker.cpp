// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kit/DesktopFilePicker.h"

#include "gui/kit/Dialogs.h"
#include "gui/kit/WindowChrome.h"

#include <QDir>
#include <QFileDialog>

namespace ombrel {

QCoro::Task<std::optional<QStringList>> DesktopFilePicker::pickFiles(QString title, QString start) {
    auto* dialog = new QFileDialog(OmbrelWindow::current(), title, start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setObjectName(QStringLiteral("filePicker"));
    // Where Qt draws the dialog itself, its first size cuts the dates and the places off.
    dialog->resize(760, 480);
    QStringList chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [&chosen](const QStringList& paths) { chosen = paths; });
    auto closed = awaitDialog(dialog);
    if (co_await closed != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    for (QString& path : chosen)
        path = QDir::fromNativeSeparators(path);
    co_return chosen;
}

} // namespace ombrel
