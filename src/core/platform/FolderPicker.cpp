// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/FolderPicker.h"

#include "core/Errors.h"

namespace ombrel {

namespace {
// Holds the program's one folder picker in a function-local static, empty until install() sets it;
// current() throws until then.
std::shared_ptr<FolderPicker>& installed() {
    static std::shared_ptr<FolderPicker> picker;
    return picker;
}
} // namespace

void FolderPicker::install(std::shared_ptr<FolderPicker> picker) {
    installed() = std::move(picker);
}

// The caller gets a share in the picker, so a later install() does not destroy it mid-use.
std::shared_ptr<FolderPicker> FolderPicker::current() {
    if (!installed()) throw OmbrelError("no folder picker");
    return installed();
}

} // namespace ombrel
