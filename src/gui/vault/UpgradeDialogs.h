#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace ombrel {

// Moves the open legacy (or half-upgraded) vault to its version-3 name and data key
// under a modal dialog that cannot be dismissed. True when the run finished while the
// dialog was shown and the program took over its result (database, paths, key); the
// caller leaves the vault otherwise.
QCoro::Task<bool> showVaultUpgradeDialog(QWidget* context, QString password);

// Resumes once no upgrade dialog is running (before a vault database is opened).
QCoro::Task<> waitForRunningUpgrade();

// For the open local vault: when its database says files may still be version 1,
// rewrites those as version 2 under a modal dialog; records the version when all
// succeeded (at once when there are none).
QCoro::Task<> runV2MigrationIfNeeded(QWidget* context);

} // namespace ombrel
