#include "crypto/Workers.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

#include <vector>

namespace ombrel {

namespace {

QMutex poolsLock;
std::vector<QThreadPool*> pools;

void waitForWorkers() {
    poolsLock.lock();
    const std::vector<QThreadPool*> all = pools;
    poolsLock.unlock();
    for (QThreadPool* pool : all) pool->waitForDone();
}

// Every application object ends by waiting for the pools (its routines run once each).
void waitForWorkersWhenTheApplicationEnds() {
    qAddPostRoutine(waitForWorkers);
}
Q_COREAPP_STARTUP_FUNCTION(waitForWorkersWhenTheApplicationEnds)

} // namespace

QThreadPool* newWorkerPool(int maxThreads, int expiryMs) {
    auto* pool = new QThreadPool; // lives for the whole process
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(expiryMs);
    const QMutexLocker locker(&poolsLock);
    pools.push_back(pool);
    return pool;
}

QThreadPool* derivationPool() {
    static QThreadPool* pool = newWorkerPool(4);
    return pool;
}

} // namespace ombrel
