// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace ombrel {

class AppBar;
class OpenVault;
class VaultDrawer;
class VaultFolderModel;
class VaultGridPage;

// The entries of the bottom bar.
enum class BottomBarEntry { decrypt, add, del, refresh };

// The screen of a vault: it opens the session it is given when it is made, then shows
// the folder grid with an app bar (title, sort and size menus), a drawer and a bottom
// bar of folder-wide actions. It owns the shown folder, which the grid, the viewer,
// the item actions and the dialogs it opens work on. Leaving it always goes through
// logoutVault.
// The vault screen ("Vault").
class VaultScreen : public QWidget {
    Q_OBJECT
public:
    VaultScreen(std::shared_ptr<OpenVault> vault, int stateSeq, std::function<void()> onLogout,
                QWidget* parent = nullptr);

    int stateSeq() const { return _stateSeq; }
    int barIndex() const { return _barIndex; }
    VaultGridPage* page() const { return _page; }
    VaultFolderModel& folder() const { return *_folder; }

    // Ends the visit through the main frame, which closes the session and removes the
    // share cache.
    void logoutVault();
    void onTapBottomNaviBarBtn(int position);

    // The bottom bar's entries for the vault's source.
    QList<BottomBarEntry> _shownButtons() const;

    // A folder of the vault could not be listed: says so, and leaves the vault when
    // its own folder is gone (a phone that went away).
    QCoro::Task<> _listingFailed(QString error);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    OpenVault& _vault() const;
    QCoro::Task<> _open();
    void _remindShortPassword();
    void _loadSettings();
    QCoro::Task<> _listRoot();
    void _showCopyProgress(qint64 done, qint64 total);
    QCoro::Task<> _runBarEntry(BottomBarEntry entry, int position);
    // The bar's Add: what to add, from a menu over the button.
    QCoro::Task<> _chooseWhatToAdd(QWidget* button);

    void _rebuild();
    void _rebuildTitle();
    void _rebuildBottomBar();
    void _showSortMenu();
    void _showSizeMenu();
    void _chooseSort(int key);
    void _chooseSize(int itemsPerRow);
    void _toggleFileNames();
    void _showAbout();
    void _openChangePassword();
    QCoro::Task<> _changePassword(QString newPassword);
    void _saveSettings();
    void _afterNextFrame(std::function<void()> then);

    const std::function<void()> _onLogout;
    VaultFolderModel* _folder;
    int _stateSeq;
    int _barIndex = 0;
    bool _started = false;
    AppBar* _appBar;
    QToolButton* _sortButton;
    QToolButton* _sizeButton;
    VaultGridPage* _page;
    QWidget* _bottomBar;
    VaultDrawer* _drawer;
    // While the database is copied from a phone: the text and how far the copy is.
    QWidget* _copyPanel;
    QProgressBar* _copyBar;
    bool _leavingForFailure = false;
};

namespace detail {

// The password the vault was entered with is weak, and its vault was not yet told so
// in this run of the program: remembers the path and says whether to remind.
bool shouldRemindShortPassword(const QString& vaultPath, const QString& password);

} // namespace detail

} // namespace ombrel
