// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/FirewallSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace ombrel {

// Finds a firewall tool on the PATH and starts it as a detached process, which keeps running after
// this program ends.
QString firewallTool() {
    // The order is the preference: with both installed, firewall-config is taken.
    for (const char* name : {"firewall-config", "gufw"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

void openFirewallSettings() {
    const QString tool = firewallTool();
    if (!tool.isEmpty()) QProcess::startDetached(tool, {});
}

} // namespace ombrel
