// SPDX-License-Identifier: GPL-3.0-or-later
// Every request to a network phone ends: a phone that answers wrongly or not at all
// fails the request with a named error in the time it was given, a phone that goes
// on answering, however slowly, is waited for, and a phone that falls silent ends
// the share.

#include "QtPrinters.h"
#include "ShareClientFixture.h"
#include "TempDir.h"
#include "TryWait.h"
#include "VaultBuilder.h"
#include "core/share/ShareChannel.h"
#include "core/share/ShareRefused.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using namespace std::chrono_literals;

namespace {

// For cases that must not depend on time at all.
constexpr std::chrono::milliseconds kNever = 1h;

// The kind of error and its text, or "done" when the task succeeded.
template <class T> QString outcomeOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const TimeoutError& e) {
        return "TimeoutError: " + QString::fromUtf8(e.what());
    } catch (const FormatError& e) {
        return "FormatError: " + QString::fromUtf8(e.what());
    } catch (const ShareRefused& e) {
        return QString::fromUtf8(e.what()); // already "ShareRefused: " + reason
    } catch (const std::exception& e) {
        return "other: " + QString::fromUtf8(e.what());
    }
    return "done";
}

// A vault on the phone with one file of several pieces.
struct PhoneVault {
    QTemporaryDir dir;
    std::optional<VaultBuilder> vault;
    QString file; // relative to the vault folder, as requests carry it
    QByteArray content;

    PhoneVault() {
        vault.emplace(dir.path(), "2+2");
        const QString id = vault->addFile(vault->name(), "photo.jpg", patternBytes(150'000));
        vault->db().close();
        file = QDir(vault->vaultPath()).relativeFilePath(vault->itemPath(id));
        content = readFile(vault->itemPath(id));
    }

    PhonePeerOptions options(WrongAnswer wrong, ShareRequestType on) const {
        PhonePeerOptions o;
        o.dataDir = dir.path();
        o.vaultName = vault->name();
        o.pieceSize = 40'000;
        o.wrongAnswer = wrong;
        o.wrongOn = int(on);
        return o;
    }
};

// Closes the channel when the hang guard runs out, so that a request that would wait
// for ever ends, and says so.
struct HangGuard {
    QTimer timer;
    bool fired = false;
    explicit HangGuard(const std::shared_ptr<ShareChannel>& channel) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this, channel] {
            fired = true;
            channel->close();
        });
        timer.start(kHangGuardMs);
    }
};

// The time left of request `id` on the client, from its own timer; -1 once it has ended.
qint64 timeLeft(const VaultShareClient& client, std::uint32_t id) {
    const auto left = client._timeLeft(id);
    return left ? qint64(left->count()) : -1;
}

// Until the request's timer starts again (its time left grows), or the request ends.
// Time left only shrinks between restarts, so any look within a deadline of the
// restart sees it.
bool waitForRestart(const VaultShareClient& client, std::uint32_t id) {
    qint64 last = timeLeft(client, id);
    return waitUntil(
        [&] {
            const qint64 now = timeLeft(client, id);
            const bool restarted = now > last || now < 0;
            last = now;
            return restarted;
        },
        kHangGuardMs);
}

// Until the request has gone `ms` without progress.
bool waitUntilQuietFor(const VaultShareClient& client, std::uint32_t id, qint64 deadlineMs,
                       qint64 ms) {
    return waitUntil(
        [&] {
            const qint64 left = timeLeft(client, id);
            return left >= 0 && left <= deadlineMs - ms;
        },
        kHangGuardMs);
}

} // namespace

// Each way a phone can answer a request wrongly, over the real channel: the request
// ends with its named error (a wrong answer at once, a missing one when its short
// deadline has passed), and the share goes on or ends as the phone's state warrants.
TEST(ShareDeadlines, WrongAnswersEndTheirRequestWithANamedError) {
    const QString noAnswer = "TimeoutError: the phone did not answer in time";
    const struct {
        const char* name;
        WrongAnswer wrong;
        ShareRequestType on;
        std::chrono::milliseconds deadline;
        QString error;
        // "" the share goes on; a reason: it ends with it; null: either, by how the
        // phone's last bytes and the deadline fall.
        const char* end;
    } cases[] = {
        {"wrong id for a listing", WrongAnswer::wrongId, ShareRequestType::list, 300ms, noAnswer,
         nullptr},
        {"wrong id for a read", WrongAnswer::wrongId, ShareRequestType::read, 300ms, noAnswer,
         nullptr},
        {"database frame begun, then silence", WrongAnswer::stallMidFrame, ShareRequestType::getDb,
         300ms, noAnswer, "the phone did not answer in time"},
        {"read frame begun, then silence", WrongAnswer::stallMidFrame, ShareRequestType::read,
         300ms, noAnswer, "the phone did not answer in time"},
        {"no answer to open", WrongAnswer::silence, ShareRequestType::open, 300ms, noAnswer,
         "the phone did not answer in time"},
        {"no database", WrongAnswer::silence, ShareRequestType::getDb, 300ms, noAnswer,
         "the phone did not answer in time"},
        {"listing as data pieces", WrongAnswer::asData, ShareRequestType::list, kNever,
         "FormatError: bad response", ""},
        {"open as data pieces", WrongAnswer::asData, ShareRequestType::open, kNever,
         "FormatError: bad response", ""},
        {"more bytes than asked", WrongAnswer::tooManyBytes, ShareRequestType::read, kNever,
         "FormatError: bad response", ""},
        {"reset in the middle of a read", WrongAnswer::resetMidRead, ShareRequestType::read,
         kNever, "ShareRefused: the connection ended", "the connection ended"},
    };
    PhoneVault phone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedClient link;
        link.client->setDeadlines({c.deadline, c.deadline});
        link.servePeer(phone.options(c.wrong, c.on));
        VaultShareClient& client = *link.client;
        await(client.allowed());
        HangGuard guard(link.channel);

        QString outcome;
        switch (c.on) {
        case ShareRequestType::open:
            outcome = outcomeOf(client.open(phone.vault->name()));
            break;
        case ShareRequestType::list:
            outcome = outcomeOf(client.list(""));
            break;
        case ShareRequestType::read:
            outcome = outcomeOf(client.read(phone.file, 0, std::uint32_t(phone.content.size())));
            break;
        default:
            outcome = outcomeOf(client.getDb());
            break;
        }
        EXPECT_EQ(outcome, c.error);
        EXPECT_FALSE(guard.fired) << "the request only ended when the hang guard closed the channel";
        if (!c.end) continue;
        if (*c.end) {
            EXPECT_EQ(await(client.ended()), c.end);
            EXPECT_TRUE(client.channel()->closed());
        } else {
            // The share goes on: the phone answers the next request.
            EXPECT_FALSE(client.isEnded());
            EXPECT_EQ(await(client.getDb()), readFile(phone.vault->dbPath()));
        }
    }
}

// A phone that goes on answering is waited for however long the whole takes: each
// piece, of the request or of one sent before it, gives the request its time again,
// and so does a frame still arriving when the time is up.
TEST(ShareDeadlines, ASlowButLivePhoneIsNeverCutOff) {
    constexpr qint64 kDeadlineMs = 2000;
    LinkedClient link;
    VaultShareClient& client = *link.client;
    client.setDeadlines({std::chrono::milliseconds(kDeadlineMs), kNever});
    QElapsedTimer clock;
    clock.start();
    auto reading = client.read("f", 0, 60);
    auto listing = client.list("");
    const std::optional<PhoneRequest> read = link.nextRequest();
    const std::optional<PhoneRequest> list = link.nextRequest();
    ASSERT_TRUE(read && list);

    // The read's pieces, each after the listing (which waits behind the read) has gone
    // a quarter of its deadline without progress: six pieces outlast the deadline.
    const QByteArray content = patternBytes(60);
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(waitUntilQuietFor(client, list->id, kDeadlineMs, kDeadlineMs / 4));
        link.answer(ShareResponseType::data, read->id, k == 5, content.mid(k * 10, 10));
        ASSERT_TRUE(waitForRestart(client, list->id));
    }
    EXPECT_EQ(outcomeOf(std::move(reading)), "done");

    // The listing's answer in one frame that arrives in two parts: the first when
    // three quarters of its time are gone, the second only after the time was up.
    ASSERT_TRUE(waitUntilQuietFor(client, list->id, kDeadlineMs, kDeadlineMs * 3 / 4));
    const QByteArray frame = frameOf(link.phone->transport()->encrypt(
        encodeResponse(ShareResponseType::info, list->id, false, R"([{"n":"a","d":false,"s":1}])")));
    link.phone->sendBytes(frame.first(10));
    // Restarted when the time was up, by the frame on its way.
    ASSERT_TRUE(waitForRestart(client, list->id));
    link.phone->sendBytes(frame.sliced(10));
    auto listed = await(std::move(listing));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].name, "a");
    EXPECT_GT(clock.elapsed(), 2 * kDeadlineMs) << "the phone was not slow: the case proves nothing";
    EXPECT_FALSE(client.isEnded());
}

// The database copy tells of every piece as it arrives; the protocol gives no size.
TEST(ShareDeadlines, DatabaseCopyReportsItsProgress) {
    PhoneVault phone;
    LinkedClient link;
    PhonePeerOptions o = phone.options(WrongAnswer::none, ShareRequestType::getDb);
    o.pieceSize = 4096;
    link.servePeer(o);
    QList<std::pair<qint64, qint64>> calls;
    const QByteArray db =
        await(link.client->getDb([&calls](qint64 received, qint64 total) { calls.append({received, total}); }));
    EXPECT_EQ(db, readFile(phone.vault->dbPath()));
    ASSERT_EQ(calls.size(), (db.size() + 4095) / 4096);
    for (qsizetype i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, std::min<qint64>(db.size(), (i + 1) * 4096));
        EXPECT_EQ(calls[i].second, -1);
    }
}
