// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

// A phone mounted by another tool (jmtpfs, kio-fuse) can stand in for the phones over
// MTP: a folder whose sub-folders are the devices, given as "--phone-folder PATH" or
// "--phone-folder=PATH", or else in the environment variable OMBREL_PHONE_FOLDER.
inline constexpr const char* kPhoneFolderVariable = "OMBREL_PHONE_FOLDER";

// The folder chosen by the arguments (first wins over the environment value), or none.
std::optional<QString> phoneFolderFrom(const QStringList& arguments,
                                       const QString& environmentValue);

} // namespace ombrel
