// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace ombrel {

// Takes down at once, waiting for nothing, whatever shows the open vault over the main
// frame `frame`: every video stops and lets its player go, menus and dialogs close (a
// job's own dialog, which refuses to, is hidden: its job stops at its next safe point
// and finishes in the background), and every page above the frame goes (an export stops
// between two files).
void takeDownVaultScreens(QWidget* frame);

} // namespace ombrel
