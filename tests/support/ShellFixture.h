// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program window as start-up builds it, over a root folder in a temporary directory,
// for tests that drive the real screens. Header only: it needs the screens.

#include "FakeFolderPicker.h"
#include "TryWait.h"
#include "core/app/AppConfig.h"
#include "core/app/ProgramFolders.h"
#include "core/app/S.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/OmbrelTheme.h"
#include "gui/kit/WindowChrome.h"
#include "gui/shell/OmbrelApp.h"
#include "gui/shell/OmbrelMainFrame.h"
#include "gui/vault/VaultScreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ombrel::test {

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        root = temp.path() + QStringLiteral("/app/");
        QDir().mkpath(root + QStringLiteral("encrypted_data"));
        setProgramFolders({root, root + QStringLiteral("encrypted_data"), false});
        AppConfig::_forget();
        picker = std::make_shared<FakeFolderPicker>();
        FolderPicker::install(picker);
        S::load(QStringLiteral("en"));
        applyOmbrelTheme(*qApp);
    }

    void TearDown() override {
        window.reset();
        letGoneScreensEnd();
        setProgramFolders({});
        AppConfig::_forget();
    }

    // Opens the window with the main frame, as the program does after start-up.
    void openWindow() {
        window = std::make_unique<OmbrelWindow>();
        initDesktopWindow();
        frame = new OmbrelMainFrame;
        window->navigator()->push(frame);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kHangGuardMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kHangGuardMs));
        QCoreApplication::processEvents();
    }

    // A restart of the program as far as the screens can tell: the settings file is
    // read again and a fresh window is built.
    void restart() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppConfig::_forget();
        openWindow();
    }

    QString defaultDataDir() const { return programFolders().defaultDataDir; }
    // The folder the vault screen shows; null on the calculator.
    VaultFolderModel* shownFolder() const {
        auto* screen = frame ? qobject_cast<VaultScreen*>(frame->screen()) : nullptr;
        return screen ? &screen->folder() : nullptr;
    }
    // How many items the vault screen lists; -1 on the calculator.
    qsizetype listedCount() const { return shownFolder() ? shownFolder()->curDirItems.size() : -1; }
    // A data folder outside the program's folder, not yet added.
    QString otherFolder(const QString& name) const {
        const QString path = temp.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // The visible widget of that name in the window (null when none).
    template <class T = QWidget> T* find(const QString& name) const {
        if (!window) return nullptr;
        for (T* w : window->findChildren<T*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
    template <class T = QWidget> T* find(const char* name) const { return find<T>(QString::fromUtf8(name)); }

    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        QCoreApplication::processEvents();
    }
    void click(const char* name) { click(QString::fromUtf8(name)); }

    // Input as the platform delivers it: to the window, where Qt's focus handling decides
    // which widget gets it. Sending to a widget directly would skip exactly that.
    void clickInWindow(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
        ASSERT_NE(widget, nullptr);
        QWindow* handle = window->windowHandle();
        const QPoint inWindow = widget->mapTo(window.get(), at.value_or(widget->rect().center()));
        ASSERT_TRUE(window->rect().contains(inWindow)) << widget->objectName().toStdString();
        QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow);
        QCoreApplication::processEvents();
    }
    void clickInWindow(const char* name) { clickInWindow(find(name)); }
    void typeInWindow(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    void keyInWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }

    QTemporaryDir temp;
    QString root;
    std::shared_ptr<FakeFolderPicker> picker;
    std::unique_ptr<OmbrelWindow> window;
    OmbrelMainFrame* frame = nullptr;
};

} // namespace ombrel::test
