// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharePair.h"
#include "TempDir.h"
#include "TryWait.h"
#include "VaultBuilder.h"
#include "core/crypto/VaultNames.h"
#include "core/share/ShareInvite.h"
#include "core/share/ShareRequest.h"
#include "core/share/ShareResponse.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The command-line phone, started against a PC listening on 127.0.0.1. The
// invitation names a private address that is not this machine's: the phone must
// still connect to 127.0.0.1 only.
struct Simulator {
    QTemporaryDir dir;
    std::optional<VaultBuilder> vault;
    TestPc pc;
    QProcess process;

    Simulator() {
        vault.emplace(dir.path(), "2+2", VaultKind::v3);
        vault->addFile(vault->name(), "note.txt", "from the phone");
    }

    QString invitation() const {
        ShareInvite invite;
        invite.name = pc.name;
        invite.addresses = {"192.168.77.77"};
        invite.port = pc.server.serverPort();
        invite.publicKey = pc.key.publicKey();
        invite.psk = pc.psk;
        invite.expiresAt = QDateTime::currentDateTimeUtc().addSecs(120);
        return invite.encode();
    }

    void start(const QStringList& extra) {
        process.start(QCoreApplication::applicationDirPath() + "/ombrel-phonesim",
                      QStringList{"--invite", invitation(), "--data-dir", dir.path()} + extra);
        ASSERT_TRUE(process.waitForStarted(kHangGuardMs));
    }

    QString line() {
        waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                  kHangGuardMs);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    int exitCode() {
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, kHangGuardMs);
        return process.state() == QProcess::NotRunning ? process.exitCode() : -1;
    }
};

ShareResponse next(ShareChannel& channel) {
    return ShareResponse::decode(await(channel.receive()));
}

} // namespace

TEST(PhoneSimulator, SharesAVaultFromTheCommandLine) {
    Simulator sim;
    sim.start({"--name", "Sim Phone"});
    const std::shared_ptr<ShareChannel> channel = await(sim.pc.accept());
    EXPECT_EQ(sim.line(), "code " + channel->code());
    EXPECT_EQ(sim.line(), R"(pc {"name":"Test PC","v":1})");
    EXPECT_EQ(channel->peerName(), "Sim Phone");

    const ShareResponse allowed = next(*channel);
    EXPECT_EQ(allowed.type, ShareResponseType::allowed);
    EXPECT_EQ(allowed.vaultSalt(), saltOfVaultName(sim.vault->name()));
    await(channel->send(ShareRequest::encode(ShareRequestType::open, 1, sim.vault->name())));
    EXPECT_EQ(next(*channel).payload, R"({"found":true})");
    await(channel->send(ShareRequest::encode(ShareRequestType::getDb, 2)));
    QByteArray db;
    for (;;) {
        const ShareResponse piece = next(*channel);
        db += piece.payload;
        if (piece.last) break;
    }
    EXPECT_EQ(db, readFile(sim.vault->dbPath()));

    await(channel->send(ShareRequest::encode(ShareRequestType::bye, 3)));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(sim.line(), "ended");
}

TEST(PhoneSimulator, MisbehaviourSwitches) {
    const struct {
        QStringList options;
        const char* pcError;     // of the handshake, or empty
        const char* firstAnswer; // hex of the first 6 bytes after `allowed`, or empty
        int exitCode;
    } cases[] = {
        {{"--wrong-psk"}, "NoiseException: authentication failed", "", 1},
        {{"--wrong-prologue"}, "NoiseException: authentication failed", "", 1},
        {{"--bad-response", "type"}, "", "860000000100", 0},
        {{"--bad-response", "short"}, "", "8000000001", 0},
        {{"--stop-at", "1"}, "", "840000000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        Simulator sim;
        sim.start(c.options);
        const Outcome<std::shared_ptr<ShareChannel>> accepted = await(settle(sim.pc.accept()));
        if (*c.pcError) {
            EXPECT_EQ(accepted.error, c.pcError);
        } else {
            ASSERT_TRUE(accepted.value) << accepted.error.toStdString();
            ShareChannel& channel = **accepted.value;
            EXPECT_EQ(next(channel).type, ShareResponseType::allowed);
            await(channel.send(ShareRequest::encode(ShareRequestType::open, 1, sim.vault->name())));
            EXPECT_EQ(await(channel.receive()).left(6).toHex(), c.firstAnswer);
            channel.close();
        }
        EXPECT_EQ(sim.exitCode(), c.exitCode);
    }
}

TEST(PhoneSimulator, RefusesTheShare) {
    Simulator sim;
    sim.start({"--refuse", "not today"});
    const std::shared_ptr<ShareChannel> channel = await(sim.pc.accept());
    const ShareResponse r = next(*channel);
    EXPECT_EQ(r.type, ShareResponseType::refused);
    EXPECT_EQ(r.payload, "not today");
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST(PhoneSimulator, UsageMistakes) {
    const QStringList cases[] = {
        {"--data-dir", "/nonexistent"},
        {"--invite", "OBSHARE1:e30=", "--data-dir", "/nonexistent"},
        {"--invite", "hello", "--data-dir", "/nonexistent"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + "/ombrel-phonesim", args);
        ASSERT_TRUE(p.waitForFinished(kHangGuardMs));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
}
