// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kelbrin.h"

#include <QString>
#include <QTemporaryDir>

namespace ombrel::test {

// The real native library, as built next to the test executable, loaded through the
// dynamic loader the way the program loads it. Each instance loads its own copy of the
// file, so every test starts from the library's initial state (no callback, ids from 1).
class KelbrinLibrary {
public:
    KelbrinLibrary();
    ~KelbrinLibrary();
    KelbrinLibrary(const KelbrinLibrary&) = delete;
    KelbrinLibrary& operator=(const KelbrinLibrary&) = delete;

    decltype(&::kb_init) init = nullptr;
    decltype(&::kb_open_fn) openFn = nullptr;
    decltype(&::kb_reply_open) replyOpen = nullptr;
    decltype(&::kb_reply_read) replyRead = nullptr;
    decltype(&::kb_uri) uri = nullptr;
    decltype(&::kb_argon2id) argon2id = nullptr;

    // The file next to the test executable that every instance copies.
    static QString builtLibraryPath();

private:
    QTemporaryDir _dir;
    void* _handle = nullptr;
};

} // namespace ombrel::test
