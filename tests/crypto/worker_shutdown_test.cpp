// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/Workers.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace ombrel {
namespace {

// A job still running when the application object goes would go on using what the
// process is tearing down; the application's end waits for it instead, every time.
TEST(WorkerPools, TheApplicationEndsOnlyAfterTheJobsStillRunning) {
    QThreadPool* pools[] = {newWorkerPool(1), newWorkerPool(2, -1)};
    for (int life = 1; life <= 2; ++life) {
        SCOPED_TRACE(life);
        int argc = 1;
        char name[] = "worker_shutdown_tests";
        char* argv[] = {name, nullptr};
        auto app = std::make_unique<QCoreApplication>(argc, argv);
        std::atomic<int> finished = 0;
        QSemaphore started;
        for (QThreadPool* pool : pools)
            pool->start([&] {
                started.release();
                QThread::msleep(300);
                ++finished;
            });
        started.acquire(2);
        app.reset();
        EXPECT_EQ(finished.load(), 2);
    }
}

} // namespace
} // namespace ombrel
