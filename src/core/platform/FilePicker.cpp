// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/FilePicker.h"

#include "core/Errors.h"

namespace ombrel {

namespace {
// Holds the program's one file picker in a function-local static, which install() replaces and
// current() reads, throwing while it is empty.
std::shared_ptr<FilePicker>& installed() {
    static std::shared_ptr<FilePicker> picker;
    return picker;
}
} // namespace

void FilePicker::install(std::shared_ptr<FilePicker> picker) {
    installed() = std::move(picker);
}

// The returned pointer shares ownership, so a picker in use outlives its replacement.
std::shared_ptr<FilePicker> FilePicker::current() {
    if (!installed()) throw OmbrelError("no file picker");
    return installed();
}

} // namespace ombrel
