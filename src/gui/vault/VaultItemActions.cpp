// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/vault/VaultItemActions.h"

#include "core/Errors.h"
#include "core/app/ProgramFolders.h"
#include "core/app/S.h"
#include "core/platform/FolderPicker.h"
#include "core/platform/ShareSheet.h"
#include "core/vault/DecryptJob.h"
#include "core/vault/FileInfoLines.h"
#include "core/vault/ItemActions.h"
#include "core/vault/OpenVault.h"
#include "core/vault/VaultFolderModel.h"
#include "gui/kit/Dialogs.h"
#include "gui/kit/PopupMenu.h"
#include "gui/vault/DecryptDialog.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// The action's screen is still there to show a dialog or a note on.
bool shown(const QPointer<QWidget>& screen) {
    // A QPointer turns null when its widget is destroyed, so this test is valid after a wait.
    // isVisible is also false while a parent is hidden.
    return screen && screen->isVisible();
}

// The parameters are taken by value, so the coroutine keeps its own copies while the box is open.
// When the screen is gone or hidden, the message is dropped and the caller simply carries on.
QCoro::Task<void> tell(QPointer<QWidget> screen, QString message, QString title) {
    if (!shown(screen)) co_return;
    auto showing = msgBox(screen, std::move(message), std::move(title));
    co_await showing;
}

// Entries come as the folder lists them: a record's description may not have
// been read yet.
void loadRecord(VaultFolderModel& folder, const CurDirEntry& entry) {
    // An empty entry or one without a record is skipped, so callers can pass entries on unchecked.
    if (entry && entry->info) folder.ensureItemLoaded(entry->info);
}

// Ends the selection of a folder that may have gone with its screen meanwhile.
void endSelection(const QPointer<VaultFolderModel>& folder) {
    if (folder) folder->setSelectionMode(false);
}

// Returns an empty string for an entry without a record. Decoding is attempted before the path is
// read, so call loadRecord first to have the description there to decode.
QString originalPath(const CurDirEntry& entry) {
    if (!entry || !entry->info) return {};
    entry->info->tryDecode();
    return entry->info->origPath();
}

// The button is made without a parent. It gets one when its layout becomes part of a widget's
// layout, and is then deleted with that widget.
QPushButton* dialogButton(const QString& text, const QString& objectName, bool filled) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setProperty("kind", filled ? "filled" : "outlined");
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(110);
    return button;
}

QLabel* dialogTitle(const QString& text, const QString& objectName) {
    auto* title = new QLabel(text);
    title->setObjectName(objectName);
    title->setProperty("kind", "dialogTitle");
    title->setWordWrap(true);
    return title;
}

// Fill the body before calling this, because its size hint is read once, here. With a limit of
// 240, a body that asks for 90 gets a scroll area between 90 and 240 high, and one that asks for
// 600 is held at exactly 240 and scrolls. The scroll area takes ownership of the body.
QScrollArea* scrolling(QWidget* body, int maxHeight) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    scroll->setMaximumHeight(maxHeight);
    scroll->setMinimumHeight(std::min(maxHeight, body->sizeHint().height()));
    return scroll;
}

// "Restore n file(s) … ?" with the files' original paths in a scrolling list.
QCoro::Task<bool> confirmRestore(QWidget* screen, QList<CurDirEntry> files) {
    auto* dialog = new OmbrelDialog(screen);
    dialog->setObjectName(QStringLiteral("restoreConfirm"));
    dialog->setWindowTitle(S::restore_confirm_title());
    dialog->setMinimumWidth(420);
    dialog->setMaximumWidth(640);
    auto* text = new QLabel(S::restore_confirm_msg(int(files.size())));
    text->setObjectName(QStringLiteral("restoreConfirmMessage"));
    text->setProperty("kind", "dialogContent");
    text->setWordWrap(true);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("restoreConfirmList"));
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // as_const keeps the range loop from detaching the shared QList and copying its elements.
    for (const CurDirEntry& file : std::as_const(files)) {
        auto* line = new QLabel(QStringLiteral("• ") + originalPath(file));
        line->setObjectName(QStringLiteral("restoreConfirmFile"));
        line->setWordWrap(true);
        // QLabel guesses the format by default, so a path containing something like <b> could be
        // drawn as rich text. Plain text shows it character for character.
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(line);
    }
    // The stretch takes up spare height, so a short list stays at the top instead of spreading
    // out.
    lines->addStretch(1);
    auto* cancel =
        dialogButton(S::common_cancel(), QStringLiteral("restoreConfirmButton_cancel"), false);
    auto* ok = dialogButton(S::common_ok(), QStringLiteral("restoreConfirmButton_ok"), true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    dialog->contentLayout()->addWidget(
        dialogTitle(S::restore_confirm_title(), QStringLiteral("restoreConfirmTitle")));
    dialog->contentLayout()->addWidget(text);
    dialog->contentLayout()->addWidget(scrolling(list, 240));
    dialog->contentLayout()->addLayout(row);
    auto answering = awaitDialog(dialog);
    // co_await binds tighter than ==, so the dialog's result is what gets compared. Cancel and Esc
    // both reject the dialog, and both give false.
    co_return co_await answering == QDialog::Accepted;
}

// Shows each line as a small muted label with its value below it, and finishes when the dialog is
// closed. How it was closed makes no difference.
QCoro::Task<void> showFileInfoLines(QWidget* screen, QList<FileInfoLine> lines) {
    auto* dialog = new OmbrelDialog(screen);
    dialog->setObjectName(QStringLiteral("fileInfoDialog"));
    dialog->setWindowTitle(S::file_info_title());
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const FileInfoLine& line : std::as_const(lines)) {
        auto* label = new QLabel(line.label, body);
        label->setObjectName(QStringLiteral("fileInfoLabel"));
        label->setProperty("kind", "muted");
        label->setStyleSheet(QStringLiteral("font-size: 12px;"));
        auto* value = new QLabel(line.value, body);
        value->setObjectName(QStringLiteral("fileInfoValue"));
        // Values are shown literally, without being read as markup, and can be selected for
        // copying.
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
        column->addWidget(value);
        // The extra gap sets one label and value pair apart from the next, which the layout's
        // spacing of 2 would not do.
        column->addSpacing(8);
    }
    column->addStretch(1);
    auto* ok = dialogButton(S::common_ok(), QStringLiteral("fileInfoOk"), true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->contentLayout()->addWidget(
        dialogTitle(S::file_info_title(), QStringLiteral("fileInfoTitle")));
    dialog->contentLayout()->addWidget(scrolling(body, 420));
    dialog->contentLayout()->addWidget(ok, 0, Qt::AlignRight);
    auto closing = awaitDialog(dialog);
    co_await closing;
}

// The keys must match the strings compared in showViewerItemCtxMenu. A read-only vault gets
// fileInfo, decrypt, the blank entry and cancel, so 4 entries. A writable one gets 8 in its root
// folder and 9 below it, where setAsCover is added.
QList<MenuEntry> viewerMenuEntries(bool writable, bool atRoot) {
    QList<MenuEntry> entries;
    if (writable && !atRoot)
        entries.append({QStringLiteral("setAsCover"), S::ctx_btn_set_as_cover()});
    if (writable) entries.append({QStringLiteral("cut"), S::ctx_btn_cut()});
    entries.append({QStringLiteral("fileInfo"), S::ctx_btn_file_info()});
    if (writable) entries.append({QStringLiteral("share"), S::vault_share_btn()});
    entries.append({QStringLiteral("decrypt"), S::vault_btn_decrypt() + QStringLiteral("...")});
    if (writable) {
        entries.append({QStringLiteral("restore"), S::ctx_btn_restore()});
        entries.append({QStringLiteral("delete"), S::vault_btn_delete()});
    }
    entries.append({QString(), QString()});
    // No branch in showViewerItemCtxMenu handles this key, so choosing it does nothing.
    entries.append({QStringLiteral("cancel"), S::common_cancel()});
    return entries;
}

} // namespace

QCoro::Task<void> restoreVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder,
                                    ItemSelection items) {
    QPointer<QWidget> guard(screen);
    if (!folder) co_return;
    // Holding a share keeps the vault and its key alive through the waits below, even if the
    // folder model is destroyed meanwhile.
    const std::shared_ptr<OpenVault> vault = folder->sharedVault();
    const QList<CurDirEntry> files = restorableFiles(items.values());
    // The records are loaded before the question is asked, because confirmRestore lists the
    // original paths read from them.
    for (const CurDirEntry& file : files)
        loadRecord(*folder, file);
    if (files.isEmpty()) {
        auto hint = tell(guard, S::restore_no_files(), S::common_hint());
        co_await hint;
        co_return;
    }
    auto asking = confirmRestore(screen, files);
    const bool confirmed = co_await asking;
    // Leaving here keeps the selection, so the user can try again. The folder is not tested
    // because from here on only endSelection uses it, and that checks for null itself.
    if (!confirmed || !shown(guard)) co_return;
    auto restoring = restoreVaultFiles(files, VaultSource::of(*vault), vault->key());
    const RestoreCounts counts = co_await restoring;
    // The selection ends before the result is shown, so it does not wait for the user to close the
    // message.
    endSelection(folder);
    auto done = tell(guard, S::restore_result(counts.restored, counts.renamed, counts.failed),
                     S::common_completed());
    co_await done;
}

// Gives false when nothing was selected, the question was declined or the folder went away while
// it was open, and true once the deletion has run. The viewer's menu relies on this to decide
// whether to call onItemGone.
QCoro::Task<bool> deleteVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder,
                                   ItemSelection items) {
    QPointer<QWidget> guard(screen);
    if (items.isEmpty()) {
        auto hint = tell(guard, S::vault_to_del_items_hint(), S::vault_to_del_items());
        co_await hint;
        co_return false;
    }
    auto asking = msgBox(screen, S::vault_to_del_confirm_msg(int(items.size())),
                         S::common_confirm(), {QStringLiteral("ok"), QStringLiteral("cancel")});
    // The folder is tested after the wait, since it can be destroyed while the question is open.
    if (!co_await asking || !folder) co_return false;
    auto deleting = deleteVaultEntries(folder, items.values());
    const DeleteCounts counts = co_await deleting;
    endSelection(folder);
    // The note is not awaited, so the caller gets its answer without waiting for the note to go.
    if (shown(guard)) showSnackBar(guard, S::vault_del_success(counts.files, counts.folders));
    co_return true;
}

QCoro::Task<void> decryptVaultItems(QWidget* screen, QPointer<VaultFolderModel> folder,
                                    QStringList paths) {
    QPointer<QWidget> guard(screen);
    if (!folder) co_return;
    // The share keeps the vault open to the export while the folder picker and the dialog are
    // waited for.
    const std::shared_ptr<OpenVault> vault = folder->sharedVault();
    if (paths.isEmpty()) {
        auto hint = tell(guard, S::vault_to_decrypt_items_hint(), S::vault_to_decrypt_items());
        co_await hint;
        co_return;
    }
    std::optional<QString> destination;
    try {
        const std::shared_ptr<FolderPicker> picker = FolderPicker::current();
        const QString title = S::vault_to_decrypt_select_dst();
        const QString start = programFolders().root;
        auto picking = picker->pickFolder(title, start);
        destination = co_await picking;
    } catch (const std::exception&) {
        co_return; // no picker to ask: nothing was chosen
    }
    // No value and an empty path both count as no choice. The selection is left as it was, as it
    // is when the destination is refused below.
    if (!destination || destination->isEmpty() || !shown(guard)) co_return;
    if (exportDestinationRefused(*destination)) {
        auto refusing = tell(guard, S::perm_cannot_write_to_folder(), S::common_failed());
        co_await refusing;
        co_return;
    }
    auto exporting = DecryptDialog::showAndWait(screen, vault, paths, *destination);
    co_await exporting;
    endSelection(folder);
}

QCoro::Task<void> shareVaultItem(QWidget* screen, QPointer<VaultFolderModel> folder,
                                 CurDirEntry entry) {
    QPointer<QWidget> guard(screen);
    // Folders are turned away here, so what follows deals with a single file.
    if (!folder || !entry || entry->isDir) co_return;
    loadRecord(*folder, entry);
    const std::shared_ptr<OpenVault> vault = folder->sharedVault();
    auto copying = copyToShareCache(entry, VaultSource::of(*vault), vault->key());
    const ShareCopy copy = co_await copying;
    if (!copy.result.ok) {
        auto failing = tell(guard, copy.result.error, S::common_failed());
        co_await failing;
        co_return;
    }
    // The copy stays while the other program reads it; the share cache goes when
    // the vault is left.
    QString error;
    // C++ does not allow co_await inside a catch handler, so the handler just stores the text and
    // the message is shown after it.
    try {
        const std::shared_ptr<ShareSheet> sheet = ShareSheet::current();
        auto sharing = sheet->shareFile(copy.path);
        co_await sharing;
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (error.isEmpty()) co_return;
    // Nobody reads a copy that was not handed over.
    QFile::remove(copy.path);
    auto failing = tell(guard, error, S::common_failed());
    co_await failing;
}

QCoro::Task<void> showFileInfoDialog(QWidget* screen, QPointer<VaultFolderModel> folder,
                                     CurDirEntry entry) {
    QPointer<QWidget> guard(screen);
    if (!folder || !entry || !entry->info) co_return;
    // The record must be loaded before fileInfoLines reads it below.
    loadRecord(*folder, entry);
    auto reading = itemFileVersion(entry, VaultSource::of(folder->vault()));
    const int version = co_await reading;
    // Reading the version is a wait, so the screen may have closed in the meantime.
    if (!shown(guard)) co_return;
    auto showing = showFileInfoLines(screen, fileInfoLines(*entry->info, version));
    co_await showing;
}

QCoro::Task<void> showViewerItemCtxMenu(QWidget* screen, QPointer<VaultFolderModel> folder,
                                        CurDirEntry entry, QPoint globalPos,
                                        std::function<void()> onCoverSet,
                                        std::function<void()> onItemGone) {
    QPointer<QWidget> guard(screen);
    if (!folder || !entry) co_return;
    const bool writable = !folder->vault().readOnly();
    const bool atRoot = folder->curDir == folder->vault().path();
    auto choosing = showPopupMenu(screen, viewerMenuEntries(writable, atRoot), globalPos);
    const QString chosen = co_await choosing;
    // Both can go while the menu is open, and the branches below use the folder directly.
    if (!shown(guard) || !folder) co_return;

    if (chosen == u"setAsCover") {
        // As in shareVaultItem, the error is carried out of the handler because it cannot
        // co_await. An empty text means the cover was set.
        QString error;
        try {
            folder->updateDirCover(entry);
        } catch (const std::exception& e) {
            error = errorText(e);
        }
        if (error.isEmpty()) {
            // Calling an empty std::function throws, so a caller may leave either callback out.
            if (onCoverSet) onCoverSet();
        } else {
            auto failing = tell(guard, error, S::common_failed());
            co_await failing;
        }
    } else if (chosen == u"cut") {
        // Leaving selection mode empties the selection, so the cut item goes in after.
        folder->setSelectionMode(false);
        folder->selectedItems.insert(entry);
        // Set before the signal, so that directly connected slots see the cut item and the pending
        // move together. Nothing is moved here; onItemGone is still called, as it is after a
        // deletion.
        folder->pendingAction = CtxMenuAction::move;
        emit folder->selectionChanged();
        if (onItemGone) onItemGone();
    } else if (chosen == u"fileInfo") {
        auto showing = showFileInfoDialog(screen, folder, entry);
        co_await showing;
    } else if (chosen == u"share") {
        auto sharing = shareVaultItem(screen, folder, entry);
        co_await sharing;
    } else if (chosen == u"decrypt") {
        auto exporting = decryptVaultItems(screen, folder, QStringList{entry->path});
        co_await exporting;
    } else if (chosen == u"restore" || chosen == u"delete") {
        // The viewer's single item is wrapped as a selection so that it takes the same path, with
        // the same questions, as items chosen in the grid.
        ItemSelection one;
        one.insert(entry);
        if (chosen == u"restore") {
            auto restoring = restoreVaultItems(screen, folder, one);
            co_await restoring;
        } else {
            auto deleting = deleteVaultItems(screen, folder, one);
            const bool gone = co_await deleting;
            // A declined deletion leaves the item in view. Restoring does not call onItemGone at
            // all.
            if (gone && onItemGone) onItemGone();
        }
    }
}

} // namespace ombrel
