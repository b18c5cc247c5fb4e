// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultScreen.h"

#include "core/app/S.h"
#include "core/calc/VaultLookup.h"
#include "core/crypto/VaultNames.h"
#include "core/store/Persistence.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "core/vault/VaultUpgrade.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/Icons.h"
#include "gui/kit/Navigator.h"
#include "gui/kit/Theme.h"
#include "gui/kit/WindowBar.h"
#include "gui/kit/PopupMenu.h"
#include "gui/kit/WindowChrome.h"
#include "gui/vault/AddItems.h"
#include "gui/vault/ChangePasswordPage.h"
#include "gui/vault/ChangePasswordRun.h"
#include "gui/vault/UpgradeDialogs.h"
#include "gui/vault/VaultDrawer.h"
#include "gui/vault/VaultGridPage.h"
#include "gui/vault/VaultItemActions.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <optional>

namespace ombrel {

namespace {

// Passed to the toast that answers a tap on refresh while the folder is still being listed.
constexpr int kStillLoadingMillis = 666;
// The copy's progress bar counts in thousandths: a database may exceed an int of bytes.
constexpr int kCopySteps = 1000;

// Paths of the vaults whose weak password was pointed out in this run.
QSet<QString>& remindedShort() {
    // Built on first use and kept until the program ends, so leaving a vault and opening it again
    // does not bring the reminder back.
    static QSet<QString> paths;
    return paths;
}

// Resumes once the screen has had the chance to draw a frame.
QCoro::Task<> nextFrame(QWidget* screen) {
    // update() only queues a repaint. The zero timer then gives control back to the event loop,
    // where that repaint can be handled before the caller goes on.
    screen->update();
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Hides the copy's panel when the copy ends, however it ends.
struct HideWhenDone {
    // The panel belongs to the screen, which may be destroyed while the copy is awaited; the
    // pointer is then null and the destructor does nothing.
    QPointer<QWidget> panel;
    ~HideWhenDone() {
        if (panel) panel->hide();
    }
};

// An icon inside rich text, as an embedded picture.
QString inlineIcon(IconKind kind, const QColor& color, int size) {
    // The PNG is written to memory and placed in the tag as base64, so the title label can show
    // the icon without a file or a registered resource.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    iconPixmap(kind, color, size).save(&buffer, "PNG");
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" style=\"vertical-align: middle;\">")
        .arg(QString::fromLatin1(png.toBase64()));
}

// Sorts on workers; the grid redraws when the sorted list is swapped in. A sort
// that fails leaves the order shown.
QCoro::Task<> sortShownFolder(QPointer<VaultFolderModel> folder) {
    // The folder is not touched again after the wait, so this one check is enough. Callers start
    // the sort and do not wait for it.
    if (!folder) co_return;
    try {
        auto sorting = folder->sortCurDirFileInfo();
        co_await sorting;
    } catch (const std::exception&) {
    }
}

// The sort menu's keys, in menu order, with their texts.
struct SortEntry {
    int key;
    QString (*text)();
};
// The keys are the absolute values of sortingMode, whose sign holds the direction: 2 and -2 both
// belong to the file size entry. They are saved with the settings, so renumbering them would
// change what a stored value means.
constexpr SortEntry kSortEntries[] = {
    {1, S::vault_menu_sort_image_by_time},
    {2, S::vault_menu_sort_image_by_file_size},
    {3, S::vault_menu_sort_image_by_file_type},
    {4, S::vault_menu_sort_image_by_file_name},
};

struct SizeEntry {
    int itemsPerRow;
    QString (*text)();
};
// The number is how many items share a row, so it runs against the size: 5 per row gives the
// smallest pictures, 1 the biggest.
constexpr SizeEntry kSizeEntries[] = {
    {5, S::vault_menu_set_image_size_smallest}, {4, S::vault_menu_set_image_size_small},
    {3, S::vault_menu_set_image_size_normal},   {2, S::vault_menu_set_image_size_big},
    {1, S::vault_menu_set_image_size_biggest},
};

// The button has no parent here; the app bar takes it in through addTrailing. The 20 px radius is
// half of the fixed 40 px side, which makes the hover background a circle.
QToolButton* appBarMenuButton(const QString& objectName, const QString& toolTip, const QString& glyph) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    button->setStyleSheet(QStringLiteral("QToolButton { font-size: 20px; color: %1; border: none; border-radius: 20px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(QColor::fromRgba(Palette::text).name(), QColor::fromRgba(Palette::raised).name()));
    return button;
}

} // namespace

// Asking also records the path, so a weak password gives true once per vault and run, then false.
// A strong password returns before anything is recorded, so a change to a weak one can still be
// pointed out later.
bool detail::shouldRemindShortPassword(const QString& vaultPath, const QString& password) {
    if (passwordIsStrong(password) || remindedShort().contains(vaultPath)) return false;
    remindedShort().insert(vaultPath);
    return true;
}

// Builds the whole page before the database is open, then starts _open(), which fills it. The
// folder model is made in the initialiser list because the grid page, the title and the bar all
// reach the vault through it.
VaultScreen::VaultScreen(std::shared_ptr<OpenVault> vault, int stateSeq,
                         std::function<void()> onLogout, QWidget* parent)
    : QWidget(parent), _onLogout(std::move(onLogout)),
      _folder(new VaultFolderModel(std::move(vault), this)), _stateSeq(stateSeq) {
    QVBoxLayout* column = setUpPage(this, QStringLiteral("vaultScreen"));

    QAbstractButton* drawerButton = iconButton(IconKind::menu, QStringLiteral("drawerButton"), QColor::fromRgba(Palette::text));
    _appBar = new AppBar(S::vault_title(), drawerButton, QColor::fromRgba(Palette::surface));
    // _rebuildTitle() writes HTML into this label, with a smaller grey part behind the name.
    _appBar->titleLabel()->setTextFormat(Qt::RichText);
    _sortButton = appBarMenuButton(QStringLiteral("sortMenuButton"), S::vault_menu_sort_image(), QStringLiteral("⇅"));
    _sizeButton = appBarMenuButton(QStringLiteral("sizeMenuButton"), S::vault_menu_set_image_size(), QStringLiteral("▦"));
    _appBar->addTrailing(_sortButton);
    _appBar->addTrailing(_sizeButton);

    _page = new VaultGridPage(*_folder, _stateSeq);
    setFocusProxy(_page); // the keyboard goes to the grid when the screen is entered
    _bottomBar = new QWidget;
    _bottomBar->setObjectName(QStringLiteral("bottomBar"));
    _bottomBar->setAttribute(Qt::WA_StyledBackground);
    _bottomBar->setStyleSheet(QStringLiteral("#bottomBar { background: %1; }").arg(QColor::fromRgba(Palette::surface).name()));
    _bottomBar->setFixedHeight(64);
    // The layout installs itself on the bar, and _rebuildBottomBar() gets it back through layout()
    // with a cast, so it must stay a QHBoxLayout.
    new QHBoxLayout(_bottomBar);

    // Shown from the first frame: the copy starts at once and has no bytes to show yet.
    _copyPanel = new QWidget;
    _copyPanel->setObjectName(QStringLiteral("phoneCopyPanel"));
    auto* copyColumn = new QVBoxLayout(_copyPanel);
    copyColumn->setContentsMargins(48, 32, 48, 16);
    copyColumn->setSpacing(12);
    auto* copyText = new QLabel(S::vault_reading_from_phone());
    copyText->setObjectName(QStringLiteral("phoneCopyText"));
    copyText->setAlignment(Qt::AlignCenter);
    copyText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(QColor::fromRgba(Palette::muted).name()));
    _copyBar = new QProgressBar;
    _copyBar->setObjectName(QStringLiteral("phoneCopyProgress"));
    _copyBar->setRange(0, 0); // busy until the size is known
    _copyBar->setTextVisible(false);
    _copyBar->setFixedHeight(8);
    copyColumn->addWidget(copyText);
    copyColumn->addWidget(_copyBar);

    column->addWidget(windowBar(_appBar));
    column->addWidget(_copyPanel);
    column->addWidget(_page, 1);
    _copyPanel->setVisible(_vault().copiesDatabase()); // once in the screen: alone it would be a window
    column->addWidget(_bottomBar);

    // Only a vault on this PC can take a new name and key.
    _drawer = new VaultDrawer(this, !_vault().readOnly() && parseVaultName(_vault().name()).kind != 0);
    connect(drawerButton, &QAbstractButton::clicked, _drawer, &VaultDrawer::open);
    connect(_drawer, &VaultDrawer::showFileNamesToggled, this, &VaultScreen::_toggleFileNames);
    connect(_drawer, &VaultDrawer::changePasswordRequested, this, &VaultScreen::_openChangePassword);
    connect(_drawer, &VaultDrawer::aboutRequested, this, &VaultScreen::_showAbout);
    connect(_drawer, &VaultDrawer::exitRequested, this, &VaultScreen::logoutVault);
    connect(_sortButton, &QToolButton::clicked, this, &VaultScreen::_showSortMenu);
    connect(_sizeButton, &QToolButton::clicked, this, &VaultScreen::_showSizeMenu);
    connect(_page, &VaultGridPage::listingFailed, this,
            [this](const QString& error) { _listingFailed(error); });

    // Title, bar and drawer first show what is known without the database; _loadSettings() sets
    // them again once the stored settings are read.
    _rebuildTitle();
    _rebuildBottomBar();
    _drawer->setShowFileNames(_folder->vaultCfg.showFileNames);
    // The task is dropped on purpose of use: a QCoro task starts at once and runs on without its
    // handle. It therefore has to watch for itself whether the screen still exists.
    _open();
}

OpenVault& VaultScreen::_vault() const {
    return _folder->vault();
}

// Gives the buttons from left to right. _barIndex and taps count in this list, so a position has
// meaning only together with it: 1 is add where adding is offered, and refresh where it is not.
QList<BottomBarEntry> VaultScreen::_shownButtons() const {
    if (offersAdding(_vault()))
        return {BottomBarEntry::decrypt, BottomBarEntry::add, BottomBarEntry::del, BottomBarEntry::refresh};
    return {BottomBarEntry::decrypt, BottomBarEntry::refresh};
}

// ---- opening ----

QCoro::Task<> VaultScreen::_open() {
    // The steps build on each other: wait for a running upgrade, open the database, report a
    // problem or upgrade the vault, then load settings and list the root. As the screen may be
    // destroyed during any wait, self is checked after each one before a member is used.
    QPointer<VaultScreen> self(this);
    // An upgrade can outlast the screen that started it, so the database is not opened until such
    // a run has ended.
    auto upgradeDone = waitForRunningUpgrade();
    co_await upgradeDone;
    if (!self) co_return;

    // The session stays with this coroutine: the screen may go while the database comes.
    const std::shared_ptr<OpenVault> vault = _folder->sharedVault();
    // Opening can fail in two ways: it returns a problem that has its own text below, or it throws
    // and the error's own text is shown.
    std::optional<VaultOpenProblem> problem;
    QString failure;
    try {
        // Lives only inside the try block, so the panel is hidden before a catch runs and before
        // any message box opens.
        const HideWhenDone hideCopyPanel{_copyPanel};
        // A report may come after the screen has gone, hence the guarded pointer instead of this.
        auto opening = vault->open([self](qint64 done, qint64 total) {
            if (self) self->_showCopyProgress(done, total);
        });
        problem = co_await opening;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Left while the database came: the session has ended already.
    if (!self || vault->closed()) co_return;
    if (problem || !failure.isEmpty()) {
        // Lets the screen be drawn without the copy panel before the message covers it.
        auto frame = nextFrame(this);
        co_await frame;
        if (!self) co_return;
        // An exception or an unreadable database counts as a failure; the other problems, such as
        // a key mismatch, are shown under the milder hint title.
        const bool failed = !failure.isEmpty() || problem == VaultOpenProblem::databaseUnreadable;
        const QString title = failed ? S::common_failed() : S::common_hint();
        const QString text = !failure.isEmpty()                                   ? failure
                             : problem == VaultOpenProblem::keyMismatch          ? S::upgrade_enc_key_mismatch()
                             : problem == VaultOpenProblem::databaseUnreadable   ? S::vault_phone_db_unreadable()
                                                                                 : S::upgrade_enc_on_phone();
        auto told = msgBox(this, text, title);
        co_await told;
        // A vault that could not be opened has nothing to show, so closing the message leaves it.
        if (self) logoutVault();
        co_return;
    }

    // The read-only test comes first, so a phone vault is never offered an upgrade and its
    // persistence is not dereferenced here.
    if (!vault->readOnly() && vaultNeedsUpgrade(*vault->persistence(), vault->name())) {
        auto frame = nextFrame(this);
        co_await frame;
        if (!self) co_return;
        auto upgrade = showVaultUpgradeDialog(this, _folder);
        const bool upgraded = co_await upgrade;
        // Left while the run went on to its safe point: nothing is left to report.
        if (!self || vault->closed()) co_return;
        // Without the upgrade the vault is not used further: the message is shown and the screen
        // logs out instead of listing.
        if (!upgraded) {
            auto told = msgBox(this, S::upgrade_enc_failed(), S::common_failed());
            co_await told;
            if (self) logoutVault();
            co_return;
        }
    }

    // The settings come before the listing so that the grid already has the stored row size and
    // name display when items arrive. _listRoot() is not awaited; this method goes on as soon as
    // the listing first has to wait.
    _remindShortPassword();
    _loadSettings();
    _listRoot();

    auto frame = nextFrame(this);
    co_await frame;
    // The migration needs a writable vault with an open database. These are tested after the
    // frame, because the session can end during that wait.
    if (!self || vault->readOnly() || !vault->persistence() || !vault->persistence()->opened()) co_return;
    auto migration = runV2MigrationIfNeeded(this, vault);
    co_await migration;
}

void VaultScreen::_showCopyProgress(qint64 done, qint64 total) {
    if (_copyPanel->isHidden()) return; // a report that arrived after the copy ended
    // With no known size there is no share to work out, so the bar goes back to its busy state.
    if (total <= 0) {
        _copyBar->setRange(0, 0);
        return;
    }
    _copyBar->setRange(0, kCopySteps);
    // Multiplying before dividing keeps the fraction: 2,500,000 of 10,000,000 bytes gives 250 of
    // 1000 steps, where dividing first would give 0. The clamp holds the bar at 1000 if more bytes
    // arrive than were announced.
    _copyBar->setValue(int(std::clamp<qint64>(done * kCopySteps / total, 0, kCopySteps)));
}

// The read-only test stands first, so a phone vault is left out without its path being recorded as
// reminded.
void VaultScreen::_remindShortPassword() {
    if (_vault().readOnly() ||
        !detail::shouldRemindShortPassword(_vault().path(), _vault().passwordText()))
        return;
    QPointer<VaultScreen> self(this);
    _afterNextFrame([self] {
        if (self) msgBox(self, S::pwd_weak_reminder(QString::number(kStrongPasswordLength)), S::common_hint());
    });
}

// On failure the method leaves before touching the page. On success the drawer is set first, then
// the grid takes the new row size before _rebuild() redraws everything.
void VaultScreen::_loadSettings() {
    try {
        _folder->vaultCfg = _vault().persistence()->loadVaultCfg();
    } catch (const std::exception&) {
        return; // the settings in use stay
    }
    _drawer->setShowFileNames(_folder->vaultCfg.showFileNames);
    _page->onSizeChanged();
    _rebuild();
}

QCoro::Task<> VaultScreen::_listRoot() {
    QPointer<VaultScreen> self(this);
    // Goes back to the vault's own folder, whatever was shown before. The path is read afresh
    // because this also runs after a password change.
    _folder->curDir = _vault().path();
    QString failure;
    try {
        // No progress is shown for the root listing. The callback captures nothing, so it may be
        // called even after the screen has gone.
        auto listing = _folder->reloadCurDir([](int, int) {});
        co_await listing;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    // Redrawn after a failure too, so the page is up to date behind the message.
    _rebuild();
    if (!failure.isEmpty()) _listingFailed(failure);
}

// Reached from the grid's signal, the root listing and a refresh. Where the files can vanish, a
// general message is shown and the vault is left only if its folder is really gone; otherwise the
// error itself is shown and the screen stays.
QCoro::Task<> VaultScreen::_listingFailed(QString error) {
    if (_leavingForFailure) co_return; // one message for one phone that went away
    _leavingForFailure = true;
    QPointer<VaultScreen> self(this);
    // Held here so that the files outlive the session while the check is still running.
    const std::shared_ptr<VaultFiles> files = _vault().files();
    const bool canVanish = files->canVanish();
    // Whether the vault's own folder is still there is asked while the message shows.
    std::optional<QCoro::Task<bool>> stillThere;
    // The task starts as soon as it is made, so the check runs beside the dialog and its answer is
    // often there when the user closes it.
    if (canVanish) stillThere.emplace(files->reachable());
    auto told = msgBox(this, canVanish ? S::vault_phone_unreadable() : error, S::common_failed());
    co_await told;
    const bool gone = stillThere && !(co_await *stillThere);
    if (!self) co_return;
    // Cleared once the message is dealt with, so that a later failure is reported again when the
    // vault stays open.
    _leavingForFailure = false;
    if (gone) logoutVault();
}

// The main frame's logout closes the session and removes the vault's share cache.
void VaultScreen::logoutVault() {
    // The callers in this file make this their last step, since the callback ends the session that
    // the screen shows.
    _onLogout();
}

// ---- the screen ----

void VaultScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the window setup and first sizing
    // are to run only once.
    if (_started) return;
    _started = true;
    QPointer<VaultScreen> self(this);
    _afterNextFrame([self] {
        if (!self) return;
        useVaultWindow(S::vault_title());
        self->_page->onSizeChanged();
        self->_rebuild();
    });
}

void VaultScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_drawer->isOpen()) _drawer->open();
    // Resizes before the first show are skipped, as showEvent() sizes the grid itself.
    if (!_started) return;
    QPointer<VaultScreen> self(this);
    _afterNextFrame([self] {
        if (!self) return;
        self->_page->onSizeChanged();
        self->_rebuild();
    });
}

void VaultScreen::_afterNextFrame(std::function<void()> then) {
    update();
    // The screen is the context object, so Qt drops the call if the screen is destroyed before the
    // timer fires.
    QTimer::singleShot(0, this, std::move(then));
}

void VaultScreen::_rebuild() {
    _rebuildTitle();
    _rebuildBottomBar();
    _page->rebuild();
}

void VaultScreen::_rebuildTitle() {
    QLabel* title = _appBar->titleLabel();
    const QFontMetrics small(QFont(title->font().family(), 13));
    // Leaves 120 px for the vault title and the icon, but never goes below 80: a 500 px label
    // gives 380, and a 150 px one gives 80 instead of 30.
    const int room = std::max(80, title->width() - 120);
    const QString muted = QColor::fromRgba(Palette::muted).name();
    QString html = S::vault_title().toHtmlEscaped();
    if (!_vault().readOnly()) {
        if (!_vault().dataDir().isEmpty()) {
            // Cutting in the middle keeps both the start of the path and its last folder. The text
            // is escaped only after the cut, so that no HTML entity is split.
            const QString folder = small.elidedText(
                QLatin1Char('(') + QDir::toNativeSeparators(_vault().dataDir()) + QLatin1Char(')'), Qt::ElideMiddle, room);
            html += QStringLiteral(" <span style=\"color:%1; font-size:13px; font-weight:normal;\">%2</span>")
                        .arg(muted, folder.toHtmlEscaped());
        }
    } else {
        const QString badge = small.elidedText(S::vault_read_only_badge(_vault().sourceName().value_or(QString())),
                                               Qt::ElideRight, room);
        html += QStringLiteral(" %1 <span style=\"color:%2; font-size:13px; font-weight:normal;\">%3</span>")
                    .arg(inlineIcon(IconKind::phone, QColor::fromRgba(Palette::muted), 16), muted, badge.toHtmlEscaped());
    }
    title->setText(html);
}

void VaultScreen::_rebuildBottomBar() {
    auto* row = static_cast<QHBoxLayout*>(_bottomBar->layout());
    // takeAt() returns null once the row is empty. It hands over the layout item but does not
    // delete the button inside, so both are deleted here.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<BottomBarEntry> entries = _shownButtons();
    // Falls back to the first button if the remembered position no longer exists, for example 3 in
    // a row of two.
    const int highlighted = _barIndex < entries.size() ? _barIndex : 0;
    for (int position = 0; position < entries.size(); ++position) {
        const BottomBarEntry entry = entries[position];
        const QString text = entry == BottomBarEntry::decrypt ? S::vault_btn_decrypt()
                             : entry == BottomBarEntry::add   ? S::vault_add_btn()
                             : entry == BottomBarEntry::del   ? S::vault_btn_delete()
                                                              : S::vault_btn_refresh();
        auto* button = new QToolButton;
        // The names are more than labels: _runBarEntry() finds the add button by "barAdd" to place
        // its menu.
        button->setObjectName(entry == BottomBarEntry::decrypt ? QStringLiteral("barDecrypt")
                              : entry == BottomBarEntry::add   ? QStringLiteral("barAdd")
                              : entry == BottomBarEntry::del   ? QStringLiteral("barDelete")
                                                               : QStringLiteral("barRefresh"));
        button->setText(text);
        button->setCheckable(true);
        // A checkable button toggles itself when tapped; building the row anew puts the mark back
        // on the position in _barIndex.
        button->setChecked(position == highlighted);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setStyleSheet(QStringLiteral("QToolButton { font-size: 14px; color: %1; border: none; }"
                                             "QToolButton:checked { color: %2; font-weight: 600; }")
                                  .arg(QColor::fromRgba(Palette::muted).name(), QColor::fromRgba(Palette::accent).name()));
        connect(button, &QToolButton::clicked, this, [this, position] { onTapBottomNaviBarBtn(position); });
        row->addWidget(button);
    }
}

void VaultScreen::onTapBottomNaviBarBtn(int position) {
    const QList<BottomBarEntry> entries = _shownButtons();
    // The row is worked out again at the tap, so a position from an older row may lie outside it.
    if (position < 0 || position >= entries.size()) return;
    _runBarEntry(entries[position], position);
}

QCoro::Task<> VaultScreen::_runBarEntry(BottomBarEntry entry, int position) {
    // Except for delete, an entry moves the highlight to its own position, and only after its
    // action has ended. Members are not used after a wait until self has been checked.
    QPointer<VaultScreen> self(this);
    switch (entry) {
    case BottomBarEntry::decrypt: {
        QStringList paths;
        // The paths are copied now, so a change of selection during the export dialog does not
        // affect what was asked for.
        for (const CurDirEntry& item : _folder->selectedItems.values()) paths << item->path;
        auto exporting = decryptVaultItems(this, _folder, paths);
        co_await exporting;
        if (!self) co_return;
        _barIndex = position;
        _rebuild();
        break;
    }
    case BottomBarEntry::add: {
        auto adding = _chooseWhatToAdd(_bottomBar->findChild<QWidget*>(QStringLiteral("barAdd")));
        co_await adding;
        if (!self) co_return;
        _barIndex = position;
        _rebuild();
        break;
    }
    case BottomBarEntry::del: {
        auto deleting = deleteVaultItems(this, _folder, _folder->selectedItems);
        co_await deleting;
        // _barIndex is left alone, so the highlight returns to the button that had it before.
        if (self) _rebuild();
        break;
    }
    case BottomBarEntry::refresh: {
        // A second listing is not started over a running one; the user is told and the tap ends
        // there.
        if (_folder->loading) {
            showToast(this, S::vault_still_loading(), kStillLoadingMillis);
            co_return;
        }
        QString failure;
        try {
            auto refreshing = _folder->refreshCurDir();
            co_await refreshing;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what()); // the folder shows what it showed
        }
        if (!self) co_return;
        // Selection mode ends whether or not the refresh worked. The flag is set directly in the
        // model, so the signal has to be sent by hand.
        _folder->selectionMode = false; // the selected items stay recorded
        emit _folder->selectionChanged();
        _barIndex = position;
        _rebuild();
        if (!failure.isEmpty()) _listingFailed(failure);
        break;
    }
    }
}

QCoro::Task<> VaultScreen::_chooseWhatToAdd(QWidget* button) {
    QPointer<VaultScreen> self(this);
    // The position is taken before the menu opens. Without a button the menu falls back to the
    // bottom left corner of the screen.
    const QPoint at = button ? button->mapToGlobal(QPoint(0, 0)) : mapToGlobal(rect().bottomLeft());
    auto menu = showPopupMenu(this, {{QStringLiteral("addFiles"), S::vault_add_files()},
                                     {QStringLiteral("addFolder"), S::vault_add_folder()}},
                              at);
    const QString chosen = co_await menu;
    if (!self) co_return;
    // The answer is the id of the chosen entry; any other answer adds nothing.
    if (chosen == QLatin1String("addFiles")) {
        auto adding = pickFilesToAdd(this, *_folder);
        co_await adding;
    } else if (chosen == QLatin1String("addFolder")) {
        auto adding = pickFolderToAdd(this, *_folder);
        co_await adding;
    }
}

// ---- app bar menus ----

void VaultScreen::_showSortMenu() {
    // popup() returns at once, so the menu must outlive this method; it deletes itself when closed
    // and is built anew each time with the current tick.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sortMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int mode = _folder->vaultCfg.sortingMode;
    // The arrow goes where a shortcut would stand: a menu draws an entry's icon in place
    // of its tick.
    const QString arrow = mode < 1 ? QStringLiteral("\t↓") : QStringLiteral("\t↑");
    for (const SortEntry& entry : kSortEntries) {
        QAction* action = menu->addAction(entry.text() + arrow);
        action->setObjectName(QStringLiteral("sortBy%1").arg(entry.key));
        action->setCheckable(true);
        // Compares without the sign, so the entry stays ticked in both directions; a mode of 0
        // ticks none.
        action->setChecked(std::abs(mode) == entry.key);
        const int key = entry.key;
        connect(action, &QAction::triggered, this, [this, key] { _chooseSort(key); });
    }
    menu->popup(_sortButton->mapToGlobal(QPoint(0, _sortButton->height())));
}

void VaultScreen::_showSizeMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sizeMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const SizeEntry& entry : kSizeEntries) {
        QAction* action = menu->addAction(entry.text());
        action->setObjectName(QStringLiteral("size%1").arg(entry.itemsPerRow));
        action->setCheckable(true);
        action->setChecked(_folder->vaultCfg.itemsPerRow == entry.itemsPerRow);
        const int itemsPerRow = entry.itemsPerRow;
        connect(action, &QAction::triggered, this, [this, itemsPerRow] { _chooseSize(itemsPerRow); });
    }
    menu->popup(_sizeButton->mapToGlobal(QPoint(0, _sizeButton->height())));
}

void VaultScreen::_chooseSort(int key) {
    // Works on the live setting through a reference. Choosing the current key turns the direction
    // and another key starts positive: from 2, choosing 2 gives -2, and choosing 4 after that
    // gives 4.
    int& mode = _folder->vaultCfg.sortingMode;
    mode = std::abs(mode) == key ? -mode : key;
    _saveSettings();
    // Not awaited: the rebuild below may still draw the old order, and the grid redraws when the
    // sorted list is swapped in.
    sortShownFolder(_folder);
    _rebuild();
}

void VaultScreen::_chooseSize(int itemsPerRow) {
    _folder->vaultCfg.itemsPerRow = itemsPerRow;
    _saveSettings();
    // The grid must take the new row size before it is rebuilt.
    _page->onSizeChanged();
    _rebuild();
}

void VaultScreen::_toggleFileNames() {
    _folder->vaultCfg.showFileNames = !_folder->vaultCfg.showFileNames;
    _drawer->setShowFileNames(_folder->vaultCfg.showFileNames);
    _rebuild();
    _saveSettings();
}

// A phone vault's database is a read-only copy: its settings apply to the screen only.
void VaultScreen::_saveSettings() {
    const std::shared_ptr<Persistence>& db = _vault().persistence();
    // The database may be missing or closed while the vault is still opening; a setting changed
    // then stays in the model only.
    if (_vault().readOnly() || !db || !db->opened()) return;
    try {
        db->saveVaultCfg(_folder->vaultCfg);
    } catch (const std::exception&) {
        // The screen keeps the settings; they are saved with the next change.
    }
}

void VaultScreen::_showAbout() {
    const QStringList lines{S::common_version(),
                            S::common_copyright(),
                            QString(),
                            QDir::toNativeSeparators(_vault().dataDir()),
                            QString(),
                            S::about_nothing_leaves(),
                            QString(),
                            S::about_password(),
                            QString(),
                            S::about_quick_return()};
    msgBox(this, lines.join(QLatin1Char('\n')), S::vault_title());
}

void VaultScreen::_openChangePassword() {
    // Without a navigator around the screen there is nowhere to push the page, so nothing happens.
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    auto* page = new ChangePasswordPage(_folder->sharedVault());
    QPointer<VaultScreen> self(this);
    // Runs with the page's result, which is empty if the page was left without a new password. The
    // screen is checked as well, since it may have gone in the meantime.
    navigator->push(page, [self, page] {
        if (self && page->result()) self->_changePassword(*page->result());
    });
}

QCoro::Task<> VaultScreen::_changePassword(QString newPassword) {
    QPointer<VaultScreen> self(this);
    // Keeps the session object alive through the change, so that closed() can still be asked
    // afterwards.
    const std::shared_ptr<OpenVault> vault = _folder->sharedVault();
    auto changing = showPasswordChangeDialog(this, _folder, std::move(newPassword));
    const RekeyOutcome outcome = co_await changing;
    // Left while the change ran: the next opening finishes whatever it left.
    if (!self || vault->closed()) co_return;
    switch (outcome) {
    // The root is listed again from the vault's current path, and the listing runs on while the
    // message is shown.
    case RekeyOutcome::done:
        _listRoot();
        msgBox(this, S::chg_pwd_done(), S::chg_pwd_dlg_title());
        break;
    // Nothing was changed, so the screen stays open and usable with the current password.
    case RekeyOutcome::unchanged:
        msgBox(this, S::chg_pwd_not_changed(), S::common_failed());
        break;
    case RekeyOutcome::finishesAtNextOpening:
    case RekeyOutcome::reopenWithCurrentPassword: {
        // The session's database has moved or is half-way: only a new opening reads it right.
        const QString text = outcome == RekeyOutcome::finishesAtNextOpening ? S::chg_pwd_failed()
                                                                            : S::chg_pwd_reopen_current();
        // Both outcomes end in a logout, but only after the message is closed; the text tells the
        // user which case it is.
        auto told = msgBox(this, text, S::common_failed());
        co_await told;
        if (self) logoutVault();
        break;
    }
    }
}

} // namespace ombrel
