// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Waiting for a condition while the event loop runs, with GoogleTest failures.
// Qt's QTRY_ macros report to QTest's own log, which GoogleTest never reads: a
// timeout there would go unnoticed.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace ombrel::test {

// How long a test waits for something the program is sure to do. Only a hang guard: a
// waiting test goes on the moment the outcome is there, and two busy shared cores can
// make quick work take many seconds.
inline constexpr int kHangGuardMs = 60000;

// Runs the event loop until `condition` holds; false when `millis` pass first.
template <class Condition> bool waitUntil(Condition condition, int millis) {
    QDeadlineTimer deadline(millis);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        QTest::qWait(5);
    }
    return true;
}

} // namespace ombrel::test

#define TRY_VERIFY_WITH_TIMEOUT(expr, millis)                                                                    \
    ASSERT_TRUE(::ombrel::test::waitUntil([&] { return bool(expr); }, millis))                                   \
        << "waited " << (millis) << " ms for " #expr
#define TRY_VERIFY(expr) TRY_VERIFY_WITH_TIMEOUT(expr, ::ombrel::test::kHangGuardMs)
#define TRY_COMPARE_WITH_TIMEOUT(actual, expected, millis)                                                       \
    do {                                                                                                         \
        ::ombrel::test::waitUntil([&] { return (actual) == (expected); }, millis);                               \
        ASSERT_EQ(actual, expected) << "after waiting " << (millis) << " ms";                                    \
    } while (false)
#define TRY_COMPARE(actual, expected) TRY_COMPARE_WITH_TIMEOUT(actual, expected, ::ombrel::test::kHangGuardMs)
