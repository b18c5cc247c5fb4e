// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/VaultFiles.h"

namespace ombrel {

// Base-class defaults: a file that can only be restarted through read(), keeping its source alive
// by a shared pointer, and a source that counts as reachable.
QCoro::Task<SeekableFile> VaultFiles::openSeekable(QString path) {
    SeekableFile file;
    file.readFromStart = [files = shared_from_this(), path] { return files->read(path); };
    co_return file;
}

QCoro::Task<bool> VaultFiles::reachable() {
    co_return true;
}

} // namespace ombrel
