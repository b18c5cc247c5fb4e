// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/StoreWorkers.h"

#include "core/crypto/Workers.h"

#include <QThread>
#include <QThreadPool>

namespace ombrel {

// Phone camera folders of tens of thousands of items are normal. Listing such a
// folder, reading its rows and decrypting and parsing every description for a
// sort takes most of a second at 10,000 items and several at 100,000; on the UI
// thread the window would neither repaint nor take input meanwhile. So this work
// runs here, and the UI thread only swaps in finished results (dropping those
// that arrive after the user moved on). Each job opens its own connection to the
// vault's database, since a connection is never shared between threads, and
// copies its inputs in and its results out.
QThreadPool* folderPool() {
    static QThreadPool* pool = newWorkerPool(std::max(1, QThread::idealThreadCount()));
    return pool;
}

// A sort's positions are written in one transaction on a connection of its own,
// so the sorted grid shows before the write completes. One thread keeps two
// sorts' writes in the order they were made.
QThreadPool* positionWriterPool() {
    static QThreadPool* pool = newWorkerPool(1);
    return pool;
}

} // namespace ombrel
