// SPDX-License-Identifier: GPL-3.0-or-later
// Writes what the program would on each kind of channel, under the message handler the
// program installs at start-up: the toolkit's own warning, a line at each level of two
// of the program's categories, and a given-up failure whose error carries a path. What
// reaches standard error is what a user sees on the terminal.
#include "core/Errors.h"
#include "core/app/LogCategories.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    ombrel::keepOnlyOmbrelDiagnostics();
    // The logging rules are read when the application object is made, as in the program.
    QCoreApplication app(argc, argv);
    qWarning("toolkit warning");
    qCDebug(ombrel::lcVault, "vault debug");
    qCInfo(ombrel::lcVault, "vault info");
    qCWarning(ombrel::lcVault, "vault warning");
    qCCritical(ombrel::lcShare, "share critical");
    try {
        throw ombrel::FileSystemError(QStringLiteral("cannot create the folder"),
                                      QStringLiteral("/home/someone/Holiday/encrypted_data"));
    } catch (...) {
        ombrel::logSwallowed(ombrel::lcStore, "data location not added");
    }
    return 0;
}
