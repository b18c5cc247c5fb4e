// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/ShareSheet.h"

#include "core/Errors.h"

namespace ombrel {

namespace {
// Keeps one share sheet for the whole program in a static made on first use; a later install
// replaces it, and installing null makes `current` throw.
std::shared_ptr<ShareSheet>& installed() {
    static std::shared_ptr<ShareSheet> sheet;
    return sheet;
}
} // namespace

void ShareSheet::install(std::shared_ptr<ShareSheet> sheet) {
    installed() = std::move(sheet);
}

std::shared_ptr<ShareSheet> ShareSheet::current() {
    if (!installed()) throw OmbrelError("no share sheet");
    return installed();
}

} // namespace ombrel
