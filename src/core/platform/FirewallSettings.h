// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ombrel {

// The desktop's firewall tool (firewall-config or gufw) as found on the PATH; empty
// when none is installed.
QString firewallTool();
// Starts the firewall tool; errors are ignored.
void openFirewallSettings();

} // namespace ombrel
