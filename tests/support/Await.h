// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace ombrel::test {

// Runs a task to its end in a nested event loop (tests only). Unlike
// QCoro::waitFor, which waits for ever when the task throws, the task's
// exception reaches the caller.
template <class T> T await(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> t, std::exception_ptr* err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                *err = std::current_exception();
            }
        }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result = QCoro::waitFor(
            [](QCoro::Task<T> t, std::exception_ptr* err) -> QCoro::Task<std::optional<T>> {
                try {
                    co_return co_await std::move(t);
                } catch (...) {
                    *err = std::current_exception();
                }
                co_return std::nullopt;
            }(std::move(task), &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace ombrel::test
