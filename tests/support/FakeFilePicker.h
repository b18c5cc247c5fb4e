// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/FilePicker.h"

namespace ombrel::test {

// Answers the file picker in place of the user: the set answer, or a cancel.
class FakeFilePicker : public FilePicker {
public:
    std::optional<QStringList> answer;
    QStringList titles; // every title the picker was shown with

    QCoro::Task<std::optional<QStringList>> pickFiles(QString title, QString) override {
        titles.append(title);
        // QCoro moves from a non-const lvalue given to co_return: answer with a copy.
        std::optional<QStringList> chosen = answer;
        co_return chosen;
    }
};

} // namespace ombrel::test
