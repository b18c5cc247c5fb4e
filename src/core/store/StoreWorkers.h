// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QThreadPool;

namespace ombrel {

// Folder work that leaves the UI thread: listing a folder, reading its rows, and
// decrypting and parsing descriptions for a sort or for the tiles being shown.
// As many threads as cores.
QThreadPool* folderPool();

// The one thread that stores positions: writes are stored one after the other,
// in the order they were handed over.
QThreadPool* positionWriterPool();

} // namespace ombrel
