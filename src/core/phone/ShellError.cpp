// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/ShellError.h"

#include "core/app/S.h"

namespace ombrel {

namespace {

// Turns a negative result code into an exception whose message is ready to show. check() throws
// the ShellError, whose constructor has errorText() build the text by joining the words of
// shellFailureWords() to the code in hex.
QString errorText(HResult code) {
    // The unsigned cast keeps the 32-bit pattern, so the stored value -2147024894 is shown as
    // 0x80070002.
    return S::phone_error_with_code(
        shellFailureWords(code), QStringLiteral("0x") + QString::number(std::uint32_t(code), 16));
}

} // namespace

QString shellFailureWords(HResult code) {
    switch (code) {
    case kShellBusy:
        return S::phone_error_busy();
    case kShellNotFound:
        return S::phone_error_not_found();
    case kShellAccessDenied:
        return S::phone_error_access_denied();
    case kShellNotReady:
        return S::phone_error_not_ready();
    case kShellNotFolder:
        return S::phone_error_not_a_folder();
    case kShellCancelled:
        return S::phone_error_cancelled();
    case kShellTimedOut:
        return S::phone_error_timed_out();
    case kShellInvalidArg: // an item id the namespace cannot turn back into an item
        return S::phone_error_unknown_item();
    case kShellOutOfMemory:
        return S::phone_error_out_of_memory();
    case kShellNotImpl:
        return S::phone_error_not_supported();
    // Codes without words of their own, kShellFail among them, share this general text; the hex
    // code in the message still tells them apart.
    default:
        return S::phone_error_failed();
    }
}

ShellError::ShellError(ShellOp op, HResult code)
    : OmbrelError(errorText(code)), _op(op), _code(code) {}

void detail::check(HResult hr, ShellOp op) {
    if (hr < 0) throw ShellError(op, hr);
}

} // namespace ombrel
