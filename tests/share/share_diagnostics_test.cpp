// SPDX-License-Identifier: GPL-3.0-or-later
// A handshake the host gives up on is one line on the share's category once the user
// turns it on, naming what failed and nothing of the phone's; none while it is off.
#include "Await.h"
#include "PhoneLink.h"
#include "SharePair.h"
#include "TryWait.h"
#include "core/app/LogCategories.h"
#include "core/share/ShareHost.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <vector>

using namespace ombrel;
using namespace ombrel::test;

namespace {

struct Line {
    QString category;
    QString message;
};

std::vector<Line> gLines;

void keep(QtMsgType, const QMessageLogContext& context, const QString& message) {
    gLines.push_back({QString::fromLatin1(context.category), message});
}

// The lines written on ombrel.share while a phone with the wrong pre-shared key tries
// to pair, under the given rules.
std::vector<Line> shareLinesOfAFailedHandshake(const QString& rules) {
    gLines.clear();
    QLoggingCategory::setFilterRules(rules);
    const QtMessageHandler previous = qInstallMessageHandler(keep);
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });
    const std::shared_ptr<ShareHost> host = await(ShareHost::start(QStringLiteral("Test PC")));
    PhoneLinkOptions wrong;
    wrong.port = host->invite().port;
    wrong.pcPublicKey = host->invite().publicKey;
    wrong.psk = SecureBytes(32, 1);
    wrong.hello = R"({"name":"Secret Phone","v":1})";
    EXPECT_FALSE(await(settle(PhoneLink::connect(wrong))).error.isEmpty());
    [&] { TRY_COMPARE(host->handshaking(), 0); }();
    std::vector<Line> share;
    for (const Line& line : gLines)
        if (line.category == QLatin1String("ombrel.share")) share.push_back(line);
    return share;
}

} // namespace

TEST(ShareDiagnostics, AGivenUpHandshakeIsOneLineOnceTurnedOn) {
    const std::vector<Line> lines = shareLinesOfAFailedHandshake(QStringLiteral("ombrel.share=true"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, QStringLiteral("phone handshake given up: NoiseException"));
    EXPECT_FALSE(lines[0].message.contains(QLatin1String("Secret Phone")));
}

TEST(ShareDiagnostics, NothingWhileOff) {
    EXPECT_TRUE(shareLinesOfAFailedHandshake(QString()).empty());
    EXPECT_TRUE(shareLinesOfAFailedHandshake(QStringLiteral("ombrel.vault=true")).empty());
}
