#pragma once

// The program's window with a phone on the network: the phone peer serves a vault of a
// local folder and connects, on 127.0.0.1 only, with what the Connect to Phone
// screen's QR code says.

#include "Await.h"
#include "PhoneLink.h"
#include "PhonePeer.h"
#include "PhoneWire.h"
#include "ShellFixture.h"
#include "VaultBuilder.h"
#include "core/share/ShareSession.h"
#include "core/share/VaultShareClient.h"
#include "gui/share/ConnectPhonePage.h"
#include "gui/share/QrCodeView.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <memory>
#include <optional>

namespace ombrel::test {

class NetworkShareFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        phoneData = temp.path() + QStringLiteral("/phone/encrypted_data");
        ASSERT_TRUE(QDir().mkpath(phoneData));
    }

    void TearDown() override {
        // The phone hears the goodbye, and its serving ends.
        if (window) frame->share().setClient(nullptr);
        if (serving) await(std::move(*serving));
        serving.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ShellFixture::TearDown();
    }

    // The widget once it is shown, as a person waits for it; null after 10 s.
    QWidget* shown(const char* name) {
        return QTest::qWaitFor([&] { return find(name) != nullptr; }, kHangGuardMs) ? find(name) : nullptr;
    }

    // What a QR decoder from the system reads in the code as the screen draws it.
    QString readQrCode() {
        auto* qr = find<QrCodeView>("shareQr");
        if (!qr) return {};
        const QString png = temp.filePath(QStringLiteral("qr.png"));
        if (!qr->grab().save(png)) return {};
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        if (!zbar.waitForFinished(20'000)) return {};
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

    // Connect to Phone from the calculator's menu: the phone (named `phoneName`) scans
    // the code, the codes are compared and match, the phone allows and serves
    // `vaultName`; back on the calculator afterwards.
    void connectPhone(const QString& vaultName, PhonePeerOptions options = {},
                      const QString& phoneName = QStringLiteral("Test Phone")) {
        if (!window) openWindow();
        clickInWindow("menuButton");
        clickInWindow(shown("connectPhoneEntry"));
        auto page = QPointer<ConnectPhonePage>(find<ConnectPhonePage>("connectPhonePage"));
        ASSERT_TRUE(page);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->stage() == ConnectPhonePage::Stage::showingCode; }, kHangGuardMs));
        const QString invitation = readQrCode();
        ASSERT_TRUE(invitation.startsWith(QStringLiteral("OBSHARE1:"))) << invitation.toStdString();

        // The phone knows the invitation from the code alone, and connects to this machine.
        const ShareInvite invite = decodeInvite(invitation);
        PhoneLinkOptions link;
        link.port = invite.port;
        link.pcPublicKey = invite.publicKey;
        link.psk = invite.psk;
        link.hello = QJsonDocument(QJsonObject{{"name", phoneName}, {"v", 1}})
                         .toJson(QJsonDocument::Compact);
        phone = await(PhoneLink::connect(link));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->stage() == ConnectPhonePage::Stage::waitingForAllow; },
            kHangGuardMs));
        ASSERT_EQ(find<QLabel>("shareCode")->text(), phone->code());
        clickInWindow(shown("shareCodesMatch"));

        options.dataDir = phoneData;
        options.vaultName = vaultName;
        serving.emplace(PhonePeer::serve(phone, options));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return page->stage() == ConnectPhonePage::Stage::connected; }, kHangGuardMs));
        clickInWindow(shown("shareDone"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page; }, kHangGuardMs));
        ASSERT_TRUE(frame->share().client());
        clickInWindow("backButton");
    }

    // Types the text on the computer keyboard and presses ⏎.
    void submit(const QString& text) {
        typeInWindow(text);
        keyInWindow(Qt::Key_Return);
    }

    QString phoneData;
    std::shared_ptr<PhoneLink> phone;
    std::optional<QCoro::Task<void>> serving;
};

} // namespace ombrel::test
