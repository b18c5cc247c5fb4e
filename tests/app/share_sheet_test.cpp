// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's share sheet: when no program takes the file, the text the "Share..."
// action shows. The tests' display (offscreen) opens nothing, as a desktop without a
// program for the file's type does.

#include "Await.h"
#include "TempDir.h"
#include "core/Errors.h"
#include "core/app/S.h"
#include "core/platform/DesktopShareSheet.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

QString failureSharing(const QString& path) {
    DesktopShareSheet sheet;
    try {
        await(sheet.shareFile(path));
    } catch (const OmbrelError& e) {
        return e.message();
    }
    return QStringLiteral("shared");
}

TEST(DesktopShareSheet, AFileNoProgramTakesFailsWithASentenceNamingIt) {
    QTemporaryDir dir;
    const QString path = writeFile(dir.path() + "/photo1.jpg", "not really a picture");
    EXPECT_EQ(failureSharing(path), "No program on this computer could open photo1.jpg.");
    S::load(QStringLiteral("zh_CN"));
    const QString chinese = failureSharing(path);
    S::load(QStringLiteral("en"));
    EXPECT_EQ(chinese, QStringLiteral("这台电脑上没有能打开photo1.jpg的程序。"));
}

} // namespace
} // namespace ombrel::test
