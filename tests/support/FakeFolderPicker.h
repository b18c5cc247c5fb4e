#pragma once

#include "platform/FolderPicker.h"

#include <QStringList>

namespace ombrel::test {

// Answers the folder picker in place of the user: the set answer, or a cancel.
class FakeFolderPicker : public FolderPicker {
public:
    std::optional<QString> answer;
    QStringList titles; // every title the picker was shown with

    QCoro::Task<std::optional<QString>> pickFolder(QString title, QString /*start*/) override {
        titles.append(title);
        co_return answer;
    }
};

} // namespace ombrel::test
