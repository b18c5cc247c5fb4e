// SPDX-License-Identifier: GPL-3.0-or-later
#include "KelbrinLibrary.h"

#include "core/crypto/Argon2.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace ombrel;
using namespace ombrel::test;

namespace {

struct Placement {
    const char* name;
    bool moveProbe;   // run a copy of the probe from an empty folder
    bool withLibrary; // put a copy of the library next to that copy
    bool expectNative;
};

void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

class KelbrinLoader : public ::testing::TestWithParam<Placement> {};

// The probe uses the program's loader: the native library is used when it sits next
// to the executable, and the derivation silently falls back to in-process otherwise.
TEST_P(KelbrinLoader, UsesTheLibraryNextToTheExecutableOnly) {
    const Placement& p = GetParam();
    QString probe =
        QCoreApplication::applicationDirPath() + QStringLiteral("/kelbrin_loader_probe");
    QTemporaryDir dir;
    if (p.moveProbe) {
        const QString copy = dir.filePath(QStringLiteral("kelbrin_loader_probe"));
        ASSERT_TRUE(QFile::copy(probe, copy));
        probe = copy;
        if (p.withLibrary) {
            ASSERT_TRUE(QFile::copy(KelbrinLibrary::builtLibraryPath(),
                                    dir.filePath(QStringLiteral("libkelbrin.so"))));
        }
    }
    QProcess run;
    run.start(probe, {});
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(run.readAllStandardError(), QByteArray());

    const QByteArray expectedKey =
        view(inProcessArgon2id(secureUtf8(QStringLiteral("1+2=3")), "saltsaltsaltsalt"))
            .toByteArray()
            .toHex();
    EXPECT_EQ(run.readAllStandardOutput(),
              QByteArray("native=") + (p.expectNative ? "1" : "0") + " key=" + expectedKey + "\n");
}

INSTANTIATE_TEST_SUITE_P(Kelbrin, KelbrinLoader,
                         ::testing::Values(Placement{"BesideTheBuiltLibrary", false, false, true},
                                           Placement{"AloneInAFolder", true, false, false},
                                           Placement{"CopiedWithTheLibrary", true, true, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
