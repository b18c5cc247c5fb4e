// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrel {

// Fills the buffer from the cryptographically secure generator; throws if it fails.
void secureRandom(void* buffer, std::size_t size);

} // namespace ombrel
