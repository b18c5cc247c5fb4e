// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/PhonePersistence.h"
#include "core/phone/ShellCalls.h"
#include "core/store/VaultFiles.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ombrel {

// A phone may still be writing its database while it is read: each copy is checked, and
// a torn one is read again after a pause.
inline constexpr int kPhoneDbAttempts = 3;
inline constexpr std::chrono::milliseconds kPhoneDbRetryPause{500};

// Reads the whole database file of a vault on a phone, however the phone is reached.
using ReadPhoneDatabase = std::function<QCoro::Task<QByteArray>()>;

// Reads the vault's database from the phone and opens the first copy that passes the
// quick check, as the vault's read-only database under vaultPath. Null when every copy
// failed the check; a read that failed on the last attempt, or that timed out, raises
// its error.
QCoro::Task<std::shared_ptr<PhonePersistence>> fetchPhoneDatabase(ReadPhoneDatabase read, QString vaultPath);
// The same for a phone attached by USB; onProgress, when given, follows each copy.
QCoro::Task<std::shared_ptr<PhonePersistence>> fetchPhoneDatabase(PhoneVaultLocation location,
                                                                  QString vaultPath,
                                                                  DatabaseCopyProgress onProgress = {});

} // namespace ombrel
