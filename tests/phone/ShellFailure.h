// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/ShellError.h"

#include <QString>

#include <array>

namespace ombrel::test {

// A namespace failure as the tests compare it: the call that failed, its code and the
// text the user is shown, "BindToHandler(Stream) 0x80070002: the file was not found on
// the phone (0x80070002)".
inline QString describe(const ShellError& e) {
    // The Windows names of the calls, in ShellOp's order.
    static const std::array<const char*, 8> calls = {
        "SHCreateItemFromParsingName",
        "SHCreateItemFromIDList",
        "SHGetIDListFromObject",
        "GetDisplayName",
        "BindToHandler(EnumItems)",
        "BindToHandler(Stream)",
        "IStream::Stat",
        "IStream::Read",
    };
    return QString::fromLatin1(calls.at(std::size_t(e.op()))) + QStringLiteral(" 0x") +
           QString::number(std::uint32_t(e.code()), 16) + QStringLiteral(": ") + e.message();
}

} // namespace ombrel::test
