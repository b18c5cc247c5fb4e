// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing a folder that stands for the phones.

#include "core/phone/PhoneFolderOption.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Picks the folder that stands for the phones from the command line and the environment: a
// --phone-folder option with a value, in either spelling, beats the environment, and the first
// argument is skipped as the program's name.
TEST(PhoneFolderOption, theOptionWinsOverTheEnvironment) {
    const QString env = QStringLiteral("/from/env");
    struct Case {
        QStringList arguments;
        // Empty means unset: with no option either, the result is nullopt, not an empty path.
        QString environment;
        std::optional<QString> folder;
    };
    const QString prog = QStringLiteral("ombrel");
    const std::vector<Case> cases = {
        {{prog}, {}, std::nullopt},
        {{prog}, env, env},
        {{prog, QStringLiteral("--phone-folder"), QStringLiteral("/mnt/phone")},
         env,
         QStringLiteral("/mnt/phone")},
        {{prog, QStringLiteral("--phone-folder=/mnt/a b")}, {}, QStringLiteral("/mnt/a b")},
        {{prog, QStringLiteral("--phone-folder")}, env, env},      // no value given
        {{QStringLiteral("--phone-folder=/x")}, {}, std::nullopt}, // the program's own name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(phoneFolderFrom(c.arguments, c.environment), c.folder);
    }
}

} // namespace
} // namespace ombrel
