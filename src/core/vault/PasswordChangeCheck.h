// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/calc/VaultLookup.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

class OpenVault;

// What a proposed password change meets, checked in this order.
enum class PasswordChangeVerdict {
    ok,
    incorrectCurrent, // the current password as typed is not the one the vault was opened with
    same,             // the new password is the current one
    weak,             // the new password fails passwordIsStrong
    exists,           // the new password already opens a vault in one of the data folders
};

// Checks a change of the open vault's password before any work starts. `known` are the
// vaults of every data folder (listKnownVaults); the search for an existing vault derives
// keys on workers, so this takes as long as a password entry.
QCoro::Task<PasswordChangeVerdict> checkPasswordChange(std::shared_ptr<const OpenVault> vault, QString current,
                                                       QString proposed, KnownVaults known);

} // namespace ombrel
