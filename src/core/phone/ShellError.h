// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"

#include <cstdint>

namespace ombrel {

// A result code in the Windows HRESULT form: negative means failure.
using HResult = std::int32_t;

inline constexpr HResult kShellOk = 0;
// HRESULT_FROM_WIN32(ERROR_BUSY): the device is in the middle of another transfer.
inline constexpr HResult kShellBusy = HResult(0x800700AAu);
inline constexpr HResult kShellNotFound = HResult(0x80070002u);     // ERROR_FILE_NOT_FOUND
inline constexpr HResult kShellAccessDenied = HResult(0x80070005u); // E_ACCESSDENIED
inline constexpr HResult kShellNotReady = HResult(0x80070015u);     // ERROR_NOT_READY
inline constexpr HResult kShellNotFolder = HResult(0x8007010Bu);    // ERROR_DIRECTORY
inline constexpr HResult kShellCancelled = HResult(0x800704C7u);    // ERROR_CANCELLED
inline constexpr HResult kShellTimedOut = HResult(0x800705B4u);     // ERROR_TIMEOUT
inline constexpr HResult kShellInvalidArg = HResult(0x80070057u);   // E_INVALIDARG
inline constexpr HResult kShellOutOfMemory = HResult(0x8007000Eu);  // E_OUTOFMEMORY
inline constexpr HResult kShellNotImpl = HResult(0x80004001u);      // E_NOTIMPL
inline constexpr HResult kShellFail = HResult(0x80004005u);         // E_FAIL

// The namespace operations whose failures are reported.
enum class ShellOp {
    parsingName, // SHCreateItemFromParsingName
    idList,      // SHCreateItemFromIDList
    idOf,        // SHGetIDListFromObject
    displayName, // GetDisplayName
    enumItems,   // BindToHandler(EnumItems)
    stream,      // BindToHandler(Stream)
    stat,        // IStream::Stat
    read,        // IStream::Read
};

// A failed namespace operation. Its text says in the user's language what happened,
// with the code in parentheses: "the file was not found on the phone (0x80070002)".
class ShellError : public OmbrelError {
public:
    ShellError(ShellOp op, HResult code);
    ShellOp op() const { return _op; }
    HResult code() const { return _code; }

private:
    ShellOp _op;
    HResult _code;
};

// What a failure code means, in words, without the code.
QString shellFailureWords(HResult code);

namespace detail {

// Throws the ShellError of a negative code; nothing otherwise.
void check(HResult hr, ShellOp op);

} // namespace detail

} // namespace ombrel
