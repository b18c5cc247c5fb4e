// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/GioErrors.h"

#include <array>
#include <utility>

namespace ombrel {

namespace {

// GIO's errors and the HRESULT codes the Shell reports for the same failure.
constexpr std::array<std::pair<int, HResult>, 16> gioToShell = {{
    {G_IO_ERROR_BUSY, kShellBusy},
    {G_IO_ERROR_PENDING, kShellBusy}, // another operation runs on the device
    {G_IO_ERROR_WOULD_BLOCK, kShellBusy},
    {G_IO_ERROR_NOT_FOUND, kShellNotFound},
    {G_IO_ERROR_PERMISSION_DENIED, kShellAccessDenied},
    {G_IO_ERROR_NOT_MOUNTED, kShellNotReady},
    // The device went away in the middle of a transfer.
    {G_IO_ERROR_CLOSED, kShellNotReady},
    {G_IO_ERROR_BROKEN_PIPE, kShellNotReady},
    {G_IO_ERROR_CONNECTION_CLOSED, kShellNotReady},
    {G_IO_ERROR_NOT_DIRECTORY, kShellNotFolder},
    {G_IO_ERROR_IS_DIRECTORY, kShellAccessDenied},
    {G_IO_ERROR_CANCELLED, kShellCancelled},
    {G_IO_ERROR_TIMED_OUT, kShellTimedOut},
    {G_IO_ERROR_NOT_SUPPORTED, kShellNotImpl},
    {G_IO_ERROR_INVALID_ARGUMENT, kShellInvalidArg},
    {G_IO_ERROR_INVALID_FILENAME, kShellInvalidArg},
}};

} // namespace

HResult hresultOfGError(GError* error) {
    HResult hr = kShellFail;
    if (error && error->domain == G_IO_ERROR)
        for (const auto& [gio, shell] : gioToShell)
            if (error->code == gio) hr = shell;
    if (error) g_error_free(error);
    return hr;
}

} // namespace ombrel
