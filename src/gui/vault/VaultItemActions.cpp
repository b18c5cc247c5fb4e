// PLACEHOLDER until the item actions land: every action does nothing.
#include "vault/VaultItemActions.h"

namespace ombrel {

QCoro::Task<void> restoreVaultItems(QWidget*, ItemSelection) { co_return; }
QCoro::Task<bool> deleteVaultItems(QWidget*, ItemSelection) { co_return false; }
QCoro::Task<void> decryptVaultItems(QWidget*, QStringList) { co_return; }
QCoro::Task<void> shareVaultItem(QWidget*, CurDirEntry) { co_return; }
QCoro::Task<void> showFileInfoDialog(QWidget*, CurDirEntry) { co_return; }
QCoro::Task<void> showViewerItemCtxMenu(QWidget*, CurDirEntry, QPoint, std::function<void()>, std::function<void()>) {
    co_return;
}

} // namespace ombrel
