#pragma once

// The program's window with phones attached by USB, each laid out as a folder of real
// files that the folder namespace reads through GIO: the device's folder, its storage,
// and below that the phone app's data folder with its vaults.

#include "ShellFixture.h"
#include "VaultBuilder.h"
#include "core/phone/GioPhoneNamespace.h"
#include "core/phone/ShellPhone.h"
#include "gui/calc/CalcPage.h"

#include <QDir>
#include <QPushButton>

#include <chrono>

namespace ombrel::test {

class PhoneShellFixture : public ShellFixture {
protected:
    // Scans come quickly, so a test sees a phone come and go without waiting 8 seconds.
    static constexpr std::chrono::milliseconds kScanInterval{150};

    void SetUp() override {
        ShellFixture::SetUp();
        phones = temp.path() + QStringLiteral("/phones");
        ASSERT_TRUE(QDir().mkpath(phones));
        ShellPhone::setNamespace(GioPhoneNamespace::folder(phones));
        CalcPage::setPhoneScanInterval(kScanInterval);
    }

    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CalcPage::setPhoneScanInterval(CalcPage::kPhoneScanInterval);
        // Nothing of this test's phones is reached after it.
        ShellPhone::setNamespace(
            GioPhoneNamespace::folder(QDir::tempPath() + QStringLiteral("/no-phones-here")));
        ShellFixture::TearDown();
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

    // Types the text on the computer keyboard and presses ⏎.
    void submit(const QString& text) {
        typeInWindow(text);
        keyInWindow(Qt::Key_Return);
    }

    QString phones;
};

} // namespace ombrel::test
