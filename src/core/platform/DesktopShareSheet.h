// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/ShareSheet.h"

namespace ombrel {

// Opens the file with the desktop's default program for its type. The copy must
// stay while that program reads it, so the share cache is only emptied when the
// vault is left.
class DesktopShareSheet : public ShareSheet {
public:
    QCoro::Task<void> shareFile(QString path) override;
};

} // namespace ombrel
