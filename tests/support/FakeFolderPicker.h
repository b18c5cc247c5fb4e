// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/FolderPicker.h"

#include <QStringList>

namespace ombrel::test {

// Answers the folder picker in place of the user: the set answer, or a cancel.
class FakeFolderPicker : public FolderPicker {
public:
    std::optional<QString> answer;
    QStringList titles; // every title the picker was shown with
    QStringList starts; // and the folder it started in

    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString start) override {
        titles.append(title);
        starts.append(start);
        // QCoro moves from a non-const lvalue given to co_return: answer with a copy.
        std::optional<QString> chosen = answer;
        co_return chosen;
    }
};

} // namespace ombrel::test
