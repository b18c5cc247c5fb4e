// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

// The system's way of handing one file to another program. The program installs
// the desktop's one at start-up; tests install a double that records the files.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    // Hands the file over; throws OmbrelError with a text to show when that fails.
    virtual QCoro::Task<void> shareFile(QString path) = 0;

    static void install(std::shared_ptr<ShareSheet> sheet);
    // The installed share sheet; throws OmbrelError when none is.
    static std::shared_ptr<ShareSheet> current();
};

} // namespace ombrel
