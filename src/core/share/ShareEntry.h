// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// One entry of a folder listing from the phone: {"n": name, "d": folder, "s": size}.
struct ShareEntry {
    QString name;
    bool isDir = false;
    qint64 size = 0;
};

} // namespace ombrel
