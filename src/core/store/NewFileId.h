// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// A new item identifier: 128 random bits as 32 lower-case hexadecimal digits, a name
// that is a safe file name on every system. The caller checks that it is unused.
QString newFileId();

} // namespace ombrel
