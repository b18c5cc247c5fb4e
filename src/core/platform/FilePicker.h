// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ombrel {

// The system's picker for one or more files. The program installs the desktop's one at
// start-up; tests install a double that answers for the user.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen files ("/"-separated), or none when the user cancels.
    virtual QCoro::Task<std::optional<QStringList>> pickFiles(QString title, QString start) = 0;

    static void install(std::shared_ptr<FilePicker> picker);
    // The installed picker; throws OmbrelError when none is.
    static std::shared_ptr<FilePicker> current();
};

} // namespace ombrel
