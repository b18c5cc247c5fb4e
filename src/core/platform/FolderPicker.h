// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace ombrel {

// The system's folder picker. The program installs the desktop's one at start-up;
// tests install a double that answers for the user.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder ("/"-separated), or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title, QString start) = 0;

    static void install(std::shared_ptr<FolderPicker> picker);
    // The installed picker; throws OmbrelError when none is.
    static std::shared_ptr<FolderPicker> current();
};

} // namespace ombrel
