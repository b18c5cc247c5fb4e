// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/AddItems.h"

#include "core/app/S.h"
#include "core/platform/FilePicker.h"
#include "core/platform/FolderPicker.h"
#include "core/vault/AddToVault.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Dialogs.h"
#include "gui/vault/AddDialog.h"

#include <QDir>
#include <QPointer>

#include <exception>

namespace ombrel {

namespace {

// Leads the user's wish to add something to a vault folder through its steps: pick, check, run,
// list again. Both pickers end in addItemsToVault(), which runs the add dialog; a new folder goes
// through makeFolder() instead, with the same check before and the same listing after. Each step
// may wait long enough for the screen or the folder model to disappear, so both are held as
// guarded pointers and tested again before use. A message is shown only on a screen still visible.
bool shown(const QPointer<QWidget>& screen) {
    return screen && screen->isVisible();
}

// Takes its arguments by value, because a coroutine's references could dangle once it waits.
QCoro::Task<void> tell(QPointer<QWidget> screen, QString message, QString title) {
    if (!shown(screen)) co_return;
    auto showing = msgBox(screen, std::move(message), std::move(title));
    co_await showing;
}

// The name the user knows a vault folder by.
QString folderName(VaultFolderModel& folder, const QString& folderPath) {
    const QString& root = folder.vault().path();
    if (folderPath == root) return S::path_row_root();
    // The last part of the path: "/v/ab/cd" gives "cd". It is looked up among the known names
    // first, then among the shown items, and is itself the answer if neither has it.
    const QString id = folderPath.section(QLatin1Char('/'), -1);
    if (folder.pathDirNames.contains(id)) return folder.pathDirNames.value(id);
    for (const CurDirEntry& entry : std::as_const(folder.curDirItems))
        if (entry->path == folderPath) {
            // The name is read from the item's info, which may not be loaded yet.
            folder.ensureItemLoaded(entry->info);
            return entry->info->origPath();
        }
    return id;
}

// Lists the shown folder again: what was added is in it.
QCoro::Task<void> showNewItems(QPointer<VaultFolderModel> folder) {
    if (!folder) co_return;
    try {
        auto listing = folder->reloadCurDir({});
        co_await listing;
    } catch (const std::exception&) {
        // The grid keeps what it showed; Refresh lists the folder again.
    }
}

// Whether the vault takes new items; says why not when it does not (a vault whose key
// upgrade was not done: the vault screen offers it on opening).
QCoro::Task<bool> readyForNewItems(QPointer<QWidget> screen, QPointer<VaultFolderModel> folder) {
    // Ends without a message: with the screen or the folder gone there is nobody to tell.
    if (!folder || !shown(screen)) co_return false;
    if (const std::optional<QString> refusal = addRefusal(folder->vault())) {
        auto told = tell(screen, *refusal, S::common_failed());
        co_await told;
        co_return false;
    }
    co_return true;
}

// askForNewFolder() drops this task, so the name and the pointers must live in the coroutine
// itself, hence by value.
QCoro::Task<void> makeFolder(QPointer<QWidget> screen, QPointer<VaultFolderModel> folder,
                             QString name) {
    auto ready = readyForNewItems(screen, folder);
    if (!co_await ready) co_return;
    // Kept for later, since co_await is not allowed inside a catch block. The folder is listed
    // again after a failure too, and then the message is shown.
    QString failure;
    try {
        auto making = createVaultFolder(folder->sharedVault(), folder->curDir, name);
        co_await making;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    auto listing = showNewItems(folder);
    co_await listing;
    // Tested again, as the screen may have gone during the two waits.
    if (!failure.isEmpty() && shown(screen)) showSnackBar(screen, failure);
}

} // namespace

// The silent test for whether to offer adding at all. A vault that passes it can still be refused,
// with a message, by readyForNewItems().
bool offersAdding(const OpenVault& vault) {
    return !vault.readOnly();
}

QCoro::Task<void> addItemsToVault(QWidget* screen, VaultFolderModel& folder, QStringList sources,
                                  QString intoFolder) {
    // The references are good only until the first wait; after it the code goes through these two.
    QPointer<QWidget> guard(screen);
    QPointer<VaultFolderModel> shownFolder(&folder);
    if (sources.isEmpty() || !offersAdding(folder.vault())) co_return;
    // Settled before any wait, so the items go where the user asked even if another folder is
    // shown by the time the run starts.
    const QString into = intoFolder.isEmpty() ? folder.curDir : intoFolder;
    auto ready = readyForNewItems(guard, shownFolder);
    if (!co_await ready) co_return;
    auto adding = AddDialog::showAndWait(screen, shownFolder->sharedVault(), into,
                                         folderName(*shownFolder, into), sources);
    const std::optional<AddResult> result = co_await adding;
    // The dialog was closed before a run, so the folder is unchanged. A stopped or failed run does
    // have a result, and its folder is listed again.
    if (!result) co_return;
    auto listing = showNewItems(shownFolder);
    co_await listing;
}

QCoro::Task<void> pickFilesToAdd(QWidget* screen, VaultFolderModel& folder) {
    QPointer<QWidget> guard(screen);
    QPointer<VaultFolderModel> shownFolder(&folder);
    std::optional<QStringList> chosen;
    try {
        // Held here so that the picker lives through the wait.
        const std::shared_ptr<FilePicker> picker = FilePicker::current();
        auto picking = picker->pickFiles(S::vault_add_pick_files(), QDir::homePath());
        chosen = co_await picking;
    } catch (const std::exception&) {
        co_return; // no picker to ask: nothing was chosen
    }
    // Covers a cancelled pick as well as a screen or folder that went away while the picker was
    // open.
    if (!chosen || chosen->isEmpty() || !shown(guard) || !shownFolder) co_return;
    // Without a target folder, the files go into the one shown now, after the pick, not the one
    // shown when the picker opened.
    auto adding = addItemsToVault(guard, *shownFolder, *chosen);
    co_await adding;
}

QCoro::Task<void> pickFolderToAdd(QWidget* screen, VaultFolderModel& folder) {
    QPointer<QWidget> guard(screen);
    QPointer<VaultFolderModel> shownFolder(&folder);
    std::optional<QString> chosen;
    try {
        const std::shared_ptr<FolderPicker> picker = FolderPicker::current();
        auto picking = picker->pickFolder(S::vault_add_pick_folder(), QDir::homePath());
        chosen = co_await picking;
    } catch (const std::exception&) {
        co_return;
    }
    if (!chosen || chosen->isEmpty() || !shown(guard) || !shownFolder) co_return;
    // A list of one: the job gets the folder itself as its only source.
    auto adding = addItemsToVault(guard, *shownFolder, {*chosen});
    co_await adding;
}

void askForNewFolder(QWidget* screen, VaultFolderModel& folder) {
    if (!offersAdding(folder.vault())) return;
    QPointer<QWidget> guard(screen);
    // The dialog calls back after this function has returned, so the callback keeps guarded
    // pointers, not the references.
    QPointer<VaultFolderModel> shownFolder(&folder);
    showDlgToGetStr(
        screen, S::vault_add_new_folder_prompt(), QString(),
        [guard, shownFolder](QString text) {
            // Outer blanks are cut: "  Trip " makes "Trip", and a name of blanks alone makes no
            // folder.
            const QString name = text.trimmed();
            if (!name.isEmpty()) makeFolder(guard, shownFolder, name);
        },
        S::vault_add_new_folder());
}

} // namespace ombrel
