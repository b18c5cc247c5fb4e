// SPDX-License-Identifier: GPL-3.0-or-later
#include "Await.h"
#include "PhoneLink.h"
#include "PhonePeer.h"
#include "PhoneWire.h"
#include "SharePair.h"
#include "TempDir.h"
#include "TryWait.h"
#include "VaultBuilder.h"
#include "core/app/S.h"
#include "core/share/ShareHost.h"
#include "core/share/ShareSession.h"
#include "core/share/VaultShareClient.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/share/ConnectPhonePage.h"
#include "gui/share/QrCodeView.h"
#include "gui/shell/OmbrelApp.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;
using Stage = ConnectPhonePage::Stage;

namespace {

// Drives the Connect to Phone screen through its real widgets and a real local connection, from
// the QR code to a share that is connected, refused, expired or closed by the user. Shown puts the
// screen on a navigator beside a share session, and the tests read its stage and its labels by
// object name. PhoneLink plays the phone's handshake and PhonePeer its answers, with an invitation
// taken from the drawn code or from the page's host. The page moves on in the event loop, so a
// test waits for showingCode before it reads the invitation. The code's lifetime and the firewall
// delay are static, so a test that shortens them has to put them back.
template <class T> T* find(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

// A missing label reads as an empty string, so a comparison with the expected text fails instead
// of crashing. The root itself must not be null, since find dereferences it.
QString textOf(QWidget* root, const char* name) {
    QLabel* l = find<QLabel>(root, name);
    return l ? l->text() : QString();
}

// What a QR decoder from the system reads in the widget as it is drawn.
QString decodeQr(QWidget* qr, const QString& pngPath) {
    // Each failure here returns an empty string, which never equals an invitation, so the caller's
    // comparison reports it.
    if (!qr->grab().save(pngPath)) return {};
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", pngPath});
    // Also false when zbarimg could not be started, so a machine without it fails the comparison
    // too.
    if (!zbar.waitForFinished(20'000)) return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// A phone that knows the invitation only from the screen's QR code, but always
// connects to 127.0.0.1.
PhoneLinkOptions phoneFromQr(const QString& text) {
    // The hello is left at its default, under which the screen calls the phone Test Phone.
    const ShareInvite invite = decodeInvite(text);
    PhoneLinkOptions o;
    o.port = invite.port;
    o.pcPublicKey = invite.publicKey;
    o.psk = invite.psk;
    return o;
}

// The screen on a navigator, above a first page, as the calculator would show it.
struct Shown {
    // Declared before page, whose initializer needs it, and as the first member destroyed last.
    ShareSession share; // the main frame's, which outlives the screen
    Navigator navigator;
    QWidget first;
    // Turns null once the screen is deleted, which is how the tests notice that it has closed.
    QPointer<ConnectPhonePage> page = new ConnectPhonePage(share);

    Shown() {
        applyOmbrelTheme(*qApp);
        navigator.resize(700, 900);
        navigator.push(&first);
        navigator.push(page);
        navigator.show();
    }
    ~Shown() {
        // The share ends first, then the screen goes if the test has not closed it already. The
        // first page is a member, not a heap object, so it is taken off the navigator before the
        // members are destroyed.
        share.setClient(nullptr);
        if (page) navigator.pop(page);
        navigator.removeWidget(&first);
        letGoneScreensEnd();
    }
    // The window as it looks once its widgets are laid out and shown.
    void screenshot(const QString& path) {
        QTest::qWait(100);
        navigator.grab().save(path);
    }
    // Takes the first number in the label, so "This code expires in 118 s." gives 118. The
    // optional minus sign keeps a count below zero visible to the tests; a missing label gives 0.
    int countdown() const {
        static const QRegularExpression number("(-?\\d+)");
        return number.match(textOf(page, "shareExpiresIn")).captured(1).toInt();
    }
    // A failed assertion returns from this helper only, and the calling test goes on.
    void click(const char* name) {
        QPushButton* b = find<QPushButton>(page, name);
        ASSERT_TRUE(b) << name;
        // Laid out first, as a user would see it.
        TRY_VERIFY(b->isVisible() && b->width() > 0);
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// Has to be created before the Shown it is meant for, so that the short times already hold when
// the host and the screen start; destroyed after it, it outlasts them as well.
struct ShorterTimes {
    ShorterTimes(int lifetimeMs, int suspectMs) {
        ShareHost::lifetime = std::chrono::milliseconds(lifetimeMs);
        ConnectPhonePage::firewallSuspectAfter = std::chrono::milliseconds(suspectMs);
    }
    ~ShorterTimes() {
        // Puts back fixed values, 120 s and 30 s, rather than those it found, so they must agree
        // with the defaults the other tests count on.
        ShareHost::lifetime = std::chrono::milliseconds(120'000);
        ConnectPhonePage::firewallSuspectAfter = std::chrono::milliseconds(30'000);
    }
};

// The share widgets the screens lay out, in order, each with its screen's stage at that
// moment: what a screen showed and when, however late the test gets to look.
class LaidOut : public QObject {
public:
    // A filter on the application sees the events of all objects in its thread, so screens created
    // later are covered too. Qt drops the filter when this object is destroyed.
    LaidOut() { qApp->installEventFilter(this); }

    QList<std::pair<QString, Stage>> widgets;

    // Positions follow the order of laying out, so a larger index means a later widget; -1 means
    // it was never laid out.
    qsizetype firstOf(const QString& name) const {
        for (qsizetype i = 0; i < widgets.size(); ++i)
            if (widgets[i].first == name) return i;
        return -1;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ChildAdded) return false;
        // The name counts only if it was set before the widget got its parent; one named
        // afterwards is still nameless here and is passed over.
        const QString name = static_cast<QChildEvent*>(event)->child()->objectName();
        if (!name.startsWith(QLatin1String("share"))) return false;
        // The parent may be a container inside the screen, so the search climbs until it meets the
        // page. A widget added to a container that is not yet in a page is not recorded.
        for (QObject* o = watched; o; o = o->parent())
            if (auto* page = qobject_cast<ConnectPhonePage*>(o)) {
                widgets.append({name, page->stage()});
                break;
            }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }
};

// A vault for the phone to share.
struct PhoneVault {
    // Declared before vault, which is built in this folder.
    QTemporaryDir dir;
    VaultBuilder vault{dir.path(), "1+1"};
    PhonePeerOptions options() const {
        PhonePeerOptions o;
        o.dataDir = dir.path();
        o.vaultName = vault.name();
        return o;
    }
};

} // namespace

TEST(ConnectPhonePage, TheQrCodeIsTheInvitationAndThePhoneConnectsWithIt) {
    QTemporaryDir tmp;
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    const QString invitation = s.page->host()->invite().encode();
    auto* qr = find<QrCodeView>(s.page, "shareQr");
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->text(), invitation);
    s.screenshot(tmp.filePath("page-code.png"));
    const QString read = decodeQr(qr, tmp.filePath("qr.png"));
    ASSERT_EQ(read, invitation);

    // Sharp at other sizes too: only white and black pixels, with a white margin.
    for (const QSize size : {QSize(233, 233), QSize(401, 380)}) {
        QrCodeView view(invitation);
        view.resize(size);
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Whole pixels per module, with 8 modules added for a white margin of 4 on each side. With
        // 45 modules, a 233 pixel view gives 233 / 53 = 4 pixels per module, a side of 212 and an
        // origin at 10.
        const int side =
            std::min(size.width(), size.height()) / (view.modules() + 8) * (view.modules() + 8);
        const QPoint origin((size.width() - side) / 2, (size.height() - side) / 2);
        QSet<QRgb> colours;
        for (int y = origin.y(); y < origin.y() + side; ++y)
            for (int x = origin.x(); x < origin.x() + side; ++x)
                colours.insert(image.pixel(x, y) & 0xFFFFFF);
        // A pixel blended at a module's edge would add a third colour to the set. The mask has
        // dropped the alpha byte.
        EXPECT_EQ(colours, (QSet<QRgb>{0x000000, 0xFFFFFF})) << size.width();
        EXPECT_EQ(image.pixel(origin) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(decodeQr(&view, tmp.filePath("qr2.png")), invitation) << size.width();
    }

    PhoneVault phoneVault;
    // Uses the text read from the picture, not the host's own string, so the drawn code alone has
    // to be enough to connect.
    const std::shared_ptr<PhoneLink> phone = await(PhoneLink::connect(phoneFromQr(read)));
    TRY_COMPARE(s.page->stage(), Stage::waitingForAllow);
    EXPECT_EQ(textOf(s.page, "shareCode"), phone->code());
    EXPECT_EQ(textOf(s.page, "shareWaitingAllow"),
              "Waiting for Test Phone to allow the connection...");
    EXPECT_FALSE(s.page->host()->isListening());
    s.screenshot(tmp.filePath("page-compare.png"));
    s.click("shareCodesMatch");
    EXPECT_EQ(textOf(s.page, "shareCodeConfirmed"), "Code confirmed.");
    EXPECT_FALSE(find<QPushButton>(s.page, "shareCodesMatch"));

    // Not awaited yet, because serving lasts as long as the share does.
    auto serving = PhonePeer::serve(phone, phoneVault.options());
    TRY_COMPARE(s.page->stage(), Stage::connected);
    EXPECT_EQ(textOf(s.page, "shareConnected"),
              "Connected to Test Phone. Type the vault password in the calculator.");
    ASSERT_TRUE(s.share.client());
    EXPECT_TRUE(s.share.lockWatch);
    EXPECT_TRUE(await(s.share.client()->open(phoneVault.vault.name())));
    s.screenshot(tmp.filePath("page-connected.png"));
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        for (const char* f : {"page-code.png", "page-compare.png", "page-connected.png"})
            QFile::copy(tmp.filePath(f), qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/" + f);

    // Done pops the screen; the share lives on in the share session.
    s.click("shareDone");
    TRY_VERIFY(!s.page);
    EXPECT_FALSE(s.share.client()->isEnded());
    // Has to come before the await: the phone serves until it hears the goodbye, and waiting first
    // would hang.
    s.share.setClient(nullptr);
    await(std::move(serving));
}

TEST(ConnectPhonePage, CountdownExpiryAndTheFirewallBox) {
    // The firewall is suspected from 0.3 s, so the box comes with the countdown's first
    // tick, a second after the code; the code expires 3.6 s after it. The page's own
    // timers keep that order on a busy machine; what the page showed is recorded as it
    // happens.
    constexpr int kLifetimeMs = 3600;
    const ShorterTimes times(kLifetimeMs, 300);
    const LaidOut laidOut;
    QElapsedTimer clock;
    clock.start();
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    const int first = s.countdown();
    EXPECT_LE(first, kLifetimeMs / 1000);
    // The clock started before the screen, so it never understates the code's age. After 700 ms
    // the bound is 2900 / 1000 = 2, and the count may be 2 or 3.
    EXPECT_GE(first, int((kLifetimeMs - clock.elapsed()) / 1000)) << "after " << clock.elapsed() << " ms";
    const qsizetype hint = laidOut.firstOf(QStringLiteral("shareFirewallHint"));
    ASSERT_GE(hint, 0);
    EXPECT_EQ(laidOut.widgets[hint].second, Stage::showingCode);

    // The box takes the hint's place while the code is still valid.
    TRY_VERIFY(find<QWidget>(s.page, "shareFirewallBox"));
    const qsizetype box = laidOut.firstOf(QStringLiteral("shareFirewallBox"));
    // A larger index proves that the box came after the hint, even if both were laid out before
    // the test looked.
    ASSERT_GT(box, hint);
    EXPECT_EQ(laidOut.widgets[box].second, Stage::showingCode);
    EXPECT_FALSE(find<QLabel>(s.page, "shareFirewallHint"));
    EXPECT_EQ(textOf(s.page, "shareFirewallText"), S::share_firewall_blocked());

    QList<int> shown;
    // The wait inside runs the event loop; without it the page's timers could not fire and the
    // loop would never end.
    while (s.page->stage() == Stage::showingCode) {
        shown.append(s.countdown());
        QTest::qWait(50);
    }
    for (int n : shown)
        EXPECT_GE(n, 0);
    EXPECT_EQ(s.page->stage(), Stage::expired);
    EXPECT_EQ(textOf(s.page, "shareExpired"), "The code expired.");
    EXPECT_TRUE(find<QWidget>(s.page, "shareFirewallBox"));
    EXPECT_FALSE(find<QrCodeView>(s.page, "shareQr"));
    if (qEnvironmentVariableIsSet("OMBREL_SCREENSHOTS"))
        s.screenshot(qEnvironmentVariable("OMBREL_SCREENSHOTS") + "/page-expired.png");

    // A new code: another port, key and psk; the old one connects nowhere.
    const ShareInvite old = s.page->host()->invite();
    s.click("shareNewCode");
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    const ShareInvite fresh = s.page->host()->invite();
    EXPECT_NE(fresh.port, old.port);
    EXPECT_NE(fresh.publicKey, old.publicKey);
    EXPECT_NE(view(fresh.psk), view(old.psk));
    EXPECT_TRUE(find<QLabel>(s.page, "shareFirewallHint"))
        << "the warning starts over with the new code";
    const QString qrText = find<QrCodeView>(s.page, "shareQr")->text();
    EXPECT_EQ(qrText, fresh.encode());
    EXPECT_FALSE(await(settle(PhoneLink::connect(phoneFromQr(old.encode())))).error.isEmpty());
    // The failed attempt with the old code must not disturb the new one.
    EXPECT_EQ(s.page->stage(), Stage::showingCode);
}

TEST(ConnectPhonePage, CountdownStartsAtTheInvitationsLifetime) {
    QElapsedTimer clock;
    clock.start();
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    const int first = s.countdown();
    // 120 s from the invitation, less at most the time the test took to look.
    EXPECT_LE(first, 120);
    // If 1500 ms have passed, 118500 / 1000 gives 118, so 118 to 120 are accepted.
    EXPECT_GE(first, int((120'000 - clock.elapsed()) / 1000)) << "after " << clock.elapsed() << " ms";
    // No events have run since the count was read, so the label still holds the same number.
    EXPECT_EQ(textOf(s.page, "shareExpiresIn"), QString("This code expires in %1 s.").arg(first));
}

TEST(ConnectPhonePage, RefusalAfterCodesMatchFails) {
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    PhoneVault phoneVault;
    const auto phone = await(PhoneLink::connect(phoneFromQr(s.page->host()->invite().encode())));
    TRY_COMPARE(s.page->stage(), Stage::waitingForAllow);
    s.click("shareCodesMatch");
    PhonePeerOptions o = phoneVault.options();
    o.refuse = "the vault is locked";
    auto serving = PhonePeer::serve(phone, o);
    TRY_COMPARE(s.page->stage(), Stage::failed);
    EXPECT_EQ(textOf(s.page, "shareError"), "ShareRefused: the vault is locked");
    EXPECT_TRUE(find<QPushButton>(s.page, "shareNewCode"));
    // A refused share never reaches the session, even though the user confirmed the codes.
    EXPECT_FALSE(s.share.client());
    await(std::move(serving));
}

// A refusal before the comparison waits for the user's choice.
TEST(ConnectPhonePage, RefusalBeforeTheChoiceWaitsForIt) {
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    PhoneVault phoneVault;
    const auto phone = await(PhoneLink::connect(phoneFromQr(s.page->host()->invite().encode())));
    TRY_COMPARE(s.page->stage(), Stage::waitingForAllow);
    PhonePeerOptions o = phoneVault.options();
    o.refuse = "no";
    auto serving = PhonePeer::serve(phone, o);
    // Waiting for the phone to finish puts its refusal on the way before the user has chosen.
    await(std::move(serving));
    // Gives the page time to receive the refusal; otherwise the next check could pass merely
    // because nothing had arrived.
    QTest::qWait(200);
    EXPECT_EQ(s.page->stage(), Stage::waitingForAllow);
    s.click("shareCodesMatch");
    TRY_COMPARE(s.page->stage(), Stage::failed);
    EXPECT_EQ(textOf(s.page, "shareError"), "ShareRefused: no");
}

TEST(ConnectPhonePage, DifferentCodeSaysGoodbyeAndCloses) {
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    PhoneVault phoneVault;
    const auto phone = await(PhoneLink::connect(phoneFromQr(s.page->host()->invite().encode())));
    TRY_COMPARE(s.page->stage(), Stage::waitingForAllow);
    s.click("shareCodesDiffer");
    EXPECT_FALSE(find<QPushButton>(s.page, "shareCodesMatch"));
    EXPECT_FALSE(find<QPushButton>(s.page, "shareCodesDiffer"));
    EXPECT_FALSE(find<QLabel>(s.page, "shareCodeConfirmed"));
    // The phone allows only after the user has rejected the code, so this late answer must not
    // produce a client.
    auto serving =
        PhonePeer::serve(phone, phoneVault.options()); // allows, then serves until goodbye
    await(std::move(serving));
    TRY_VERIFY(!s.page);
    EXPECT_EQ(s.navigator.top(), &s.first);
    EXPECT_FALSE(s.share.client());
}

// Closing the screen while the codes are compared ends that connection.
TEST(ConnectPhonePage, ClosingWhileComparingSaysGoodbye) {
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    const auto phone = await(PhoneLink::connect(phoneFromQr(s.page->host()->invite().encode())));
    TRY_COMPARE(s.page->stage(), Stage::waitingForAllow);
    QTest::keyClick(s.page, Qt::Key_Escape);
    TRY_VERIFY(!s.page);
    // The goodbye has to be the first message the phone gets; an empty result means that none
    // came.
    const std::optional<QByteArray> bye = await(phone->receive(kHangGuardMs));
    ASSERT_TRUE(bye);
    EXPECT_EQ(decodeRequest(*bye).type, int(ShareRequestType::bye));
    EXPECT_TRUE(await(phone->waitClosed(kHangGuardMs)));
    EXPECT_FALSE(s.share.client());
}

// Closing the screen while the code is shown stops the host.
TEST(ConnectPhonePage, ClosingWhileShowingTheCodeStopsListening) {
    Shown s;
    TRY_COMPARE(s.page->stage(), Stage::showingCode);
    // Holding the host keeps it alive past the screen, so it can still be asked whether it
    // listens.
    const std::shared_ptr<ShareHost> host = s.page->host();
    s.click("backButton");
    TRY_VERIFY(!s.page);
    EXPECT_FALSE(host->isListening());
}

TEST(ConnectPhonePage, FirewallButtonOnlyWithAFirewallTool) {
    // With no delay the box is due at once, while the full lifetime keeps the code from expiring
    // during the test.
    const ShorterTimes times(120'000, 0);
    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
    // PATH now holds just an empty folder, so no firewall tool installed on the machine can be
    // found.
    qputenv("PATH", bin.path().toUtf8());
    {
        // This screen is gone before the tool appears; the second part starts with a new one.
        Shown s;
        TRY_VERIFY(find<QWidget>(s.page, "shareFirewallBox"));
        EXPECT_FALSE(find<QPushButton>(s.page, "shareFirewallOpen"));
    }
    const QString marker = bin.filePath("started");
    writeFile(bin.filePath("gufw"),
              QString("#!/bin/sh\necho \"$@\" > '%1'\n").arg(marker).toUtf8());
    // Without the execute permission the file would not count as a program.
    QFile::setPermissions(bin.filePath("gufw"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Shown s;
    TRY_VERIFY(find<QWidget>(s.page, "shareFirewallBox"));
    s.click("shareFirewallOpen");
    TRY_VERIFY(QFile::exists(marker));
    EXPECT_EQ(s.page->stage(), Stage::showingCode);
}
