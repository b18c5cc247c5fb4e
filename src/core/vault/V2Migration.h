// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/crypto/AesEncrypt.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrel {

// The version-1 files of a vault folder: what a migration to version 2 rewrites.
QStringList v1FilesToMigrate(const QString& vaultFolder);

// Rewrites a fixed list of files as version 2 under the same key, one verified
// replacement at a time. A failed file keeps its version-1 form.
class V2Migration {
public:
    QStringList files;
    AesKey key;
    std::function<void(int done, int total)> onProgress = [](int, int) {};
    std::function<bool()> shouldContinue = [] { return true; };

    int done = 0;
    int failures = 0;

    // True when every file was visited and none failed (and every replacement is
    // on disk): then the vault's encryption version may be recorded.
    QCoro::Task<bool> run();
};

} // namespace ombrel
