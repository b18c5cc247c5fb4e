// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Args.h"

#include "core/crypto/AesEncrypt.h"

namespace ombrel::tool {

// Each command returns the process exit status; errors are thrown.
int namesCommand(const Args& args);
int encryptCommand(const Args& args);
int decryptCommand(const Args& args);
int encryptTextCommand(const Args& args);
int decryptTextCommand(const Args& args);
int upgradeCommand(const Args& args);
int passwdCommand(const Args& args);
int createCommand(const Args& args);
int lsCommand(const Args& args);
int exportCommand(const Args& args);
int addCommand(const Args& args);

// The key object for --password-file and an optional --vault NAME: a version-3
// name gives its data key (checked against the name), anything else the password key.
AesKey keyForArgs(const Args& args);

} // namespace ombrel::tool
