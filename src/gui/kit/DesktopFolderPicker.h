// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/FolderPicker.h"

namespace ombrel {

// The desktop's folder picker, shown over the program's window without blocking it.
class DesktopFolderPicker : public FolderPicker {
public:
    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString start) override;
};

} // namespace ombrel
