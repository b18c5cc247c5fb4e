// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/PasswordChangeCheck.h"

#include "core/crypto/SecureBytes.h"
#include "core/vault/OpenVault.h"

namespace ombrel {

QCoro::Task<PasswordChangeVerdict> checkPasswordChange(std::shared_ptr<const OpenVault> vault, QString current,
                                                       QString proposed, KnownVaults known) {
    // The typed text is turned into UTF-8 because the vault keeps its password as bytes. Past this
    // line current is known to be right, so the next check can compare the two texts.
    if (secureUtf8(current) != vault->password()) co_return PasswordChangeVerdict::incorrectCurrent;
    if (proposed == current) co_return PasswordChangeVerdict::same;
    if (!passwordIsStrong(proposed)) co_return PasswordChangeVerdict::weak;
    // The legacy lookup needs no await, so it comes before the search that derives keys.
    if (findLegacyVault(proposed, known)) co_return PasswordChangeVerdict::exists;
    auto search = findVersion3Vault(proposed, known);
    const std::optional<FoundVault> found = co_await search;
    co_return found ? PasswordChangeVerdict::exists : PasswordChangeVerdict::ok;
}

} // namespace ombrel
