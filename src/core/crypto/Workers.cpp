// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/Workers.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <vector>

namespace ombrel {

namespace {

QMutex poolsLock;
// Never destroyed, like the pools: they stay reachable until the process is gone.
std::vector<QThreadPool*>& pools() {
    static auto* all = new std::vector<QThreadPool*>;
    return *all;
}

// Waits for the jobs, not for the threads. QThreadPool::waitForDone would also end and
// delete the idle threads, and a Qt thread's last clean-up (its per-thread data) runs in
// its own exit handler after that wait has returned, racing with the end of the process.
// Idle threads are left waiting and go with the process.
void waitForWorkers() {
    poolsLock.lock();
    const std::vector<QThreadPool*> all = pools();
    poolsLock.unlock();
    for (QThreadPool* pool : all)
        while (pool->activeThreadCount() > 0)
            QThread::msleep(1);
}

// Every application object ends by waiting for the pools (its routines run once each).
void waitForWorkersWhenTheApplicationEnds() {
    qAddPostRoutine(waitForWorkers);
}
Q_COREAPP_STARTUP_FUNCTION(waitForWorkersWhenTheApplicationEnds)

// A pool thread that ends (idle past its expiry) frees its thread-local cipher contexts
// in its exit handler, which may run while the process runs its own. OpenSSL's own
// clean-up at exit would then free what those contexts still use (a double free or a
// crash at exit), so it is left out: set before anything else starts OpenSSL, as the
// first initialisation decides it.
const bool openSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

} // namespace

QThreadPool* newWorkerPool(int maxThreads, int expiryMs) {
    auto* pool = new QThreadPool; // lives for the whole process
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(expiryMs);
    const QMutexLocker locker(&poolsLock);
    pools().push_back(pool);
    return pool;
}

QThreadPool* derivationPool() {
    static QThreadPool* pool = newWorkerPool(4);
    return pool;
}

} // namespace ombrel
