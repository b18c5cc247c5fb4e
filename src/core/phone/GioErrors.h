// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// GIO's headers use "signals" as a field name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "core/phone/ShellError.h"

namespace ombrel {

// The code of a GIO error in the HRESULT form; frees the error.
HResult hresultOfGError(GError* error);

} // namespace ombrel
