// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's window with every place a vault can lie: this PC's data folder; phones
// attached by USB, each laid out as a folder of real files that the folder namespace reads
// through GIO (the device's folder, its storage, and below that the phone app's data folder
// with its vaults); and a phone on the network, whose peer serves a vault of a local folder
// and connects, on 127.0.0.1 only, with what the Connect to Phone screen's QR code says.

#include "Await.h"
#include "PhoneLink.h"
#include "PhonePeer.h"
#include "PhoneWire.h"
#include "ShellFixture.h"
#include "VaultBuilder.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/ShellPhone.h"
#include "core/share/ShareSession.h"
#include "core/share/VaultShareClient.h"
#include "gui/calc/CalcPage.h"
#include "gui/share/ConnectPhonePage.h"
#include "gui/share/QrCodeView.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <optional>

namespace ombrel::test {

enum class VaultPlace { thisComputer, usbPhone, networkPhone };

inline const char* placeName(VaultPlace place) {
    switch (place) {
    case VaultPlace::thisComputer: return "ThisComputer";
    case VaultPlace::usbPhone: return "UsbPhone";
    case VaultPlace::networkPhone: return "NetworkPhone";
    }
    return "";
}

class VaultPlacesFixture : public ShellFixture {
protected:
    // Scans come quickly, so a test sees a phone come and go without waiting 8 seconds.
    static constexpr std::chrono::milliseconds kScanInterval{150};
    // The USB phone a vault is put on by placeVault.
    inline static const QString kUsbPhone = QStringLiteral("Pixel 7");

    void SetUp() override {
        ShellFixture::SetUp();
        phones = temp.path() + QStringLiteral("/phones");
        ASSERT_TRUE(QDir().mkpath(phones));
        ShellPhone::setNamespace(GioPhoneNamespace::folder(phones));
        CalcPage::setPhoneScanInterval(kScanInterval);
        phoneData = temp.path() + QStringLiteral("/phone/encrypted_data");
        ASSERT_TRUE(QDir().mkpath(phoneData));
    }

    void TearDown() override {
        // The network phone hears the goodbye, and its serving ends.
        if (window) frame->share().setClient(nullptr);
        if (serving) await(std::move(*serving));
        serving.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CalcPage::setPhoneScanInterval(CalcPage::kPhoneScanInterval);
        // Nothing of this test's phones is reached after it.
        ShellPhone::setNamespace(
            GioPhoneNamespace::folder(QDir::tempPath() + QStringLiteral("/no-phones-here")));
        ShellFixture::TearDown();
    }

    // The data folder a vault at `place` goes in.
    QString dataFolderAt(VaultPlace place) {
        switch (place) {
        case VaultPlace::thisComputer: return defaultDataDir();
        case VaultPlace::usbPhone: return attachPhone(kUsbPhone);
        case VaultPlace::networkPhone: return phoneData;
        }
        return {};
    }

    // Opens the vault at `place` as a person does: the USB phone picked in the menu, or
    // the network phone connected, then the password typed on the calculator.
    void openByTyping(VaultPlace place, const QString& vaultName, const QString& password) {
        if (!window) openWindow();
        if (place == VaultPlace::usbPhone) pickPhone(kUsbPhone);
        if (place == VaultPlace::networkPhone) connectPhone(vaultName);
        if (HasFatalFailure()) return;
        submit(password);
    }

    // Attaches a phone: its data folder on its first storage, for the vaults to go in.
    QString attachPhone(const QString& device) {
        const QString data =
            phones + QLatin1Char('/') + device +
            QStringLiteral("/Internal shared storage/com.tavmerk/ombrel/encrypted_data");
        QDir().mkpath(data);
        return data;
    }
    void unplug(const QString& device) {
        QDir(phones + QLatin1Char('/') + device).removeRecursively();
    }

    // The menu's phone entries, in the page's order.
    QList<QPushButton*> phoneEntries() const {
        QList<QPushButton*> shown;
        if (!window) return shown;
        for (QPushButton* entry :
             window->findChildren<QPushButton*>(QStringLiteral("usePhoneEntry")))
            if (entry->isVisible()) shown << entry;
        return shown;
    }
    bool waitForPhoneEntries(int count) {
        return QTest::qWaitFor([&] { return phoneEntries().size() == count; }, kHangGuardMs);
    }

    // Picks the phone in the calculator's menu and goes back to the calculator.
    void pickPhone(const QString& device) {
        clickInWindow("menuButton");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QPushButton* entry : phoneEntries())
                    if (entry->text().endsWith(device)) return true;
                return false;
            },
            kHangGuardMs));
        for (QPushButton* entry : phoneEntries())
            if (entry->text().endsWith(device)) {
                clickInWindow(entry);
                break;
            }
        ASSERT_TRUE(frame->pickedPhone());
        ASSERT_EQ(frame->pickedPhone()->name, device);
        clickInWindow("backButton");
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

    QString phones;
    QString phoneData;
    std::shared_ptr<PhoneLink> phone;
    std::optional<QCoro::Task<void>> serving;
};

} // namespace ombrel::test
