// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"

#include <QWidget>

namespace ombrel {

// One page of the viewer for a gallery item that is neither a picture nor a video (a
// text, a PDF, any other file): its kind, its name and size, and how to get a copy that
// another program can open. Nothing is decrypted for it.
class VaultFilePage : public QWidget {
    Q_OBJECT
public:
    explicit VaultFilePage(const CurDirEntry& item, QWidget* parent = nullptr);

    // Whether a gallery item gets this page rather than a picture's or a video's.
    static bool shows(const CurDirEntry& item);
};

} // namespace ombrel
