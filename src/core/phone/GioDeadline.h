// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/GioErrors.h"

#include <chrono>
#include <cstdint>

namespace ombrel {

// How long one blocking GIO call on a device may take. A phone unplugged in the middle
// of a transfer can leave a call waiting on its USB link for minutes, while a real call
// (one listing, one chunk of at most 1 MiB) ends in well under a second.
inline constexpr std::chrono::milliseconds kGioCallLimit{15000};

// The deadline of one blocking GIO call: a watchdog thread cancels the call's
// cancellable once the limit has passed, and the call's failure then reads as timed out.
// The calls on a phone over MTP honour the cancellable (they wait on the gvfs daemon).
class GioDeadline {
public:
    explicit GioDeadline(std::chrono::milliseconds limit);
    ~GioDeadline();
    GioDeadline(const GioDeadline&) = delete;
    GioDeadline& operator=(const GioDeadline&) = delete;

    // To be passed to the call.
    GCancellable* cancellable() const { return _cancellable; }
    // The code of the call's failure (kShellTimedOut when the deadline cut it); frees
    // the error.
    HResult failure(GError* error) const;

private:
    GCancellable* _cancellable;
    std::uint64_t _ticket;
};

} // namespace ombrel
