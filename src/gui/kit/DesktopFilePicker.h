// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/FilePicker.h"

namespace ombrel {

// The desktop's picker for existing files, shown over the program's window without
// blocking it.
class DesktopFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles(QString title, QString start) override;
};

} // namespace ombrel
