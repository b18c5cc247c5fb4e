// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ombrel {

// Whether a translucent top-level window shows what lies behind it. On an X11 display
// without a compositing manager its transparent pixels come out black, so windows with
// rounded or shadowed edges must then be drawn opaque.
bool translucentWindowsShow();

} // namespace ombrel
