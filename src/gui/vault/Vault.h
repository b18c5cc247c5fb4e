#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace ombrel {

class AppBar;
class Persistence;
class VaultDrawer;
class VaultInteractiveViewPage;

// Why an open vault cannot be shown.
enum class _OpenProblem { keyMismatch, upgradingOnPhone, phoneDatabaseUnreadable };

// The entries of the bottom bar.
enum class BottomBarEntry { decrypt, del, refresh };

// The screen of an open vault: it opens the vault when it is made, then shows the
// folder grid with an app bar (title, sort and size menus), a drawer and a bottom
// bar of folder-wide actions. Leaving it always goes through logoutVault.
class Vault : public QWidget {
    Q_OBJECT
public:
    Vault(int stateSeq, std::function<void()> onLogout, QWidget* parent = nullptr);

    int stateSeq() const { return _stateSeq; }
    int barIndex() const { return _barIndex; }
    VaultInteractiveViewPage* page() const { return _page; }

    // Ends the visit through the main frame, which also removes the share cache.
    void logoutVault();
    void onTapBottomNaviBarBtn(int position);

    // The bottom bar's entries for the open vault's source.
    static QList<BottomBarEntry> _shownButtons();

    // A folder of the vault could not be listed: says so, and leaves the vault when
    // its own folder is gone (a phone that went away).
    QCoro::Task<> _listingFailed(QString error);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _open();
    QCoro::Task<std::optional<_OpenProblem>> _openDatabase();
    QCoro::Task<std::optional<_OpenProblem>> _useVaultKey(std::shared_ptr<Persistence> persistence);
    void _remindShortPassword();
    void _loadSettings();
    QCoro::Task<> _listRoot();
    void _showCopyProgress(qint64 done, qint64 total);
    QCoro::Task<> _runBarEntry(BottomBarEntry entry, int position);

    void _rebuild();
    void _rebuildTitle();
    void _rebuildBottomBar();
    void _showSortMenu();
    void _showSizeMenu();
    void _chooseSort(int key);
    void _chooseSize(int itemsPerRow);
    void _toggleFileNames();
    void _showAbout();
    void _exitVault();
    void _saveSettings();
    void _afterNextFrame(std::function<void()> then);

    const std::function<void()> _onLogout;
    int _stateSeq;
    int _barIndex = 0;
    bool _started = false;
    AppBar* _appBar;
    QToolButton* _sortButton;
    QToolButton* _sizeButton;
    VaultInteractiveViewPage* _page;
    QWidget* _bottomBar;
    VaultDrawer* _drawer;
    // While the database is copied from a phone: the text and how far the copy is.
    QWidget* _copyPanel;
    QProgressBar* _copyBar;
    bool _leavingForFailure = false;
};

// The password the vault was entered with is weak, and its vault was not yet told so
// in this run of the program: remembers the path and says whether to remind.
bool _shouldRemindShortPassword(const QString& vaultPath, const QString& password);

} // namespace ombrel
