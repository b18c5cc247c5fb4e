// SPDX-License-Identifier: GPL-3.0-or-later
// What the user reads when a phone call fails: what happened in words, the code after it.

#include "ShellFailure.h"
#include "core/app/S.h"
#include "core/phone/GioErrors.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

// Turns GIO errors into HResults and these into the text a user reads. hresultOfGError maps an
// error's domain and code to one HResult, which several codes may share, and ShellError then
// supplies the words with the code in hex after them; the wording follows the language loaded in
// S. The table pins both steps at once, so a changed mapping or a changed text shows up here.
TEST(ShellErrorText, GioFailuresReadAsWordsWithTheirCode) {
    struct Case {
        // A code counts only within its domain: G_FILE_ERROR_NOENT also means a missing file, yet
        // it becomes kShellFail because it is not a G_IO_ERROR.
        GQuark domain;
        int code;
        HResult hr;
        const char* shown;
    };
    const Case cases[] = {
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, kShellNotFound,
         "the file was not found on the phone (0x80070002)"},
        {G_IO_ERROR, G_IO_ERROR_BUSY, kShellBusy,
         "the phone is busy with another transfer (0x800700aa)"},
        {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, kShellAccessDenied,
         "the phone refused access (0x80070005)"},
        {G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED, kShellNotReady,
         "the phone is not ready (is it still connected and unlocked?) (0x80070015)"},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, kShellNotReady,
         "the phone is not ready (is it still connected and unlocked?) (0x80070015)"},
        {G_IO_ERROR, G_IO_ERROR_NOT_DIRECTORY, kShellNotFolder,
         "a folder was expected on the phone, but a file is there (0x8007010b)"},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, kShellCancelled,
         "the transfer from the phone was cancelled (0x800704c7)"},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, kShellTimedOut,
         "the phone did not answer in time (0x800705b4)"},
        {G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, kShellNotImpl,
         "the phone does not support this (0x80004001)"},
        {G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, kShellInvalidArg,
         "the phone no longer knows this item (was it unplugged?) (0x80070057)"},
        {G_IO_ERROR, G_IO_ERROR_FAILED, kShellFail, "the phone reported an error (0x80004005)"},
        {G_FILE_ERROR, G_FILE_ERROR_NOENT, kShellFail, "the phone reported an error (0x80004005)"},
    };
    for (const Case& c : cases) {
        const HResult hr = hresultOfGError(g_error_new_literal(c.domain, c.code, "from GIO"));
        EXPECT_EQ(hr, c.hr) << c.shown;
        EXPECT_STREQ(ShellError(ShellOp::read, hr).what(), c.shown);
    }
    // No error object at all still gives a code, the general failure.
    EXPECT_EQ(hresultOfGError(nullptr), kShellFail);
}

TEST(ShellErrorText, ChineseWordsKeepTheCode) {
    // The language is process-wide. The texts are fetched while Chinese is loaded, and English is
    // back before the comparison so that later tests read English again.
    S::load(QStringLiteral("zh_CN"));
    const QString notFound = ShellError(ShellOp::stream, kShellNotFound).message();
    const QString busy = ShellError(ShellOp::read, kShellBusy).message();
    S::load(QStringLiteral("en"));
    EXPECT_EQ(notFound, QStringLiteral("在手机上找不到该文件（0x80070002）"));
    EXPECT_EQ(busy, QStringLiteral("手机正忙于另一项传输（0x800700aa）"));
}

} // namespace
} // namespace ombrel::test
