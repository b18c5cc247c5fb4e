// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/crypto/Workers.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace ombrel {
namespace {

// Counts its live copies, so a capture destroyed twice (or never) shows.
struct Counted {
    static inline std::atomic<int> live = 0;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    Counted(Counted&&) noexcept { ++live; }
    ~Counted() { --live; }
};

TEST(RunOnWorker, CapturesAreDestroyedExactlyOnce) {
    QThreadPool pool;
    for (const bool fail : {false, true}) {
        Counted::live = 0;
        {
            Counted held;
            auto job = [held, fail]() -> int {
                if (fail) throw std::runtime_error("no");
                return 7;
            };
            // The job's error reaches the awaiter (waitFor itself cannot carry one).
            auto caught = [](QCoro::Task<int> task) -> QCoro::Task<int> {
                try {
                    co_return co_await std::move(task);
                } catch (const std::runtime_error&) {
                    co_return -1;
                }
            };
            EXPECT_EQ(QCoro::waitFor(caught(runOnWorker(&pool, job))), fail ? -1 : 7);
        }
        pool.waitForDone();
        EXPECT_EQ(Counted::live.load(), 0) << (fail ? "failing job" : "job");
    }
}

} // namespace
} // namespace ombrel
