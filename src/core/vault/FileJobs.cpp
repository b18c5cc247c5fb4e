// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/FileJobs.h"

#include "core/crypto/Workers.h"

#include <QThreadPool>

#include <deque>

namespace ombrel {

namespace {

// Three files at once keep both cores and the disk busy; more only adds memory.
constexpr int kFilesAtOnce = 3;

// The pool is made on first use and shared by all runs, so runs that overlap compete for the same
// workers.
QThreadPool* fileJobPool() {
    static QThreadPool* pool = newWorkerPool(kFilesAtOnce);
    return pool;
}

} // namespace

QCoro::Task<qsizetype> runFileJobs(QStringList files, std::function<bool(const QString&)> job,
                                   std::function<void(qsizetype done, bool ok)> onDone,
                                   std::function<bool()> shouldContinue) {
    std::deque<QFuture<WorkerOutcome<bool>>> running;
    qsizetype started = 0, done = 0;
    bool stopped = false;
    // Goes on while jobs are under way, even after a stop, so that each started job is awaited and
    // reported.
    while (done < started || (!stopped && started < files.size())) {
        while (!stopped && started < files.size() && running.size() < std::size_t(kFilesAtOnce)) {
            if (!shouldContinue()) {
                stopped = true;
                break;
            }
            const QString file = files[started++];
            auto run = [job, file] { return job(file); };
            running.push_back(startOnWorker(fileJobPool(), std::move(run)));
        }
        if (running.empty()) break;
        // Waiting for the oldest job keeps the reports in list order. With A, B and C running, D
        // starts only after A is reported, even if B finished first.
        QFuture<WorkerOutcome<bool>> oldest = running.front();
        running.pop_front();
        auto outcome = co_await oldest;
        ++done;
        // A job that threw is reported as false and still counts as done.
        onDone(done, outcome.error ? false : *outcome.value);
    }
    co_return done;
}

} // namespace ombrel
