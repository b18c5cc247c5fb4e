#include "core/phone/GioErrors.h"

#include <array>
#include <utility>

namespace ombrel {

namespace {

// GIO's errors and the HRESULT codes the Shell reports for the same failure.
constexpr std::array<std::pair<int, HResult>, 10> gioToShell = {{
    {G_IO_ERROR_BUSY, kShellBusy},
    {G_IO_ERROR_PENDING, kShellBusy}, // another operation runs on the device
    {G_IO_ERROR_NOT_FOUND, kShellNotFound},
    {G_IO_ERROR_PERMISSION_DENIED, kShellAccessDenied},
    {G_IO_ERROR_NOT_MOUNTED, kShellNotReady},
    {G_IO_ERROR_NOT_DIRECTORY, kShellNotFolder},
    {G_IO_ERROR_IS_DIRECTORY, kShellAccessDenied},
    {G_IO_ERROR_CANCELLED, kShellCancelled},
    {G_IO_ERROR_TIMED_OUT, kShellTimedOut},
    {G_IO_ERROR_NOT_SUPPORTED, kShellNotImpl},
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
