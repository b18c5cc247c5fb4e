// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/PhoneVaultFiles.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/phone/PhoneDatabaseCopy.h"
#include "core/phone/ShellPhone.h"

#include <utility>

namespace ombrel {

namespace {

// The item's bytes as the phone hands them out, front to back.
QCoro::AsyncGenerator<QByteArray> itemBytes(QString itemId) {
    // The stream is a local of the coroutine, so it stays alive for as long as its chunks are
    // being drawn.
    PhoneReadStream stream = ShellPhone::read(itemId);
    auto chunks = stream.chunks();
    for (auto it = co_await chunks.begin(); it != chunks.end(); co_await ++it)
        co_yield *it;
}

} // namespace

PhoneVaultFiles::PhoneVaultFiles(PhoneVaultLocation location, QString root)
    : _location(std::move(location)), _root(std::move(root)) {
    // The root is entered from the start. It is the known path at which the upward walk in
    // _resolve ends.
    _ids.insert(_root, _location.dirId);
    _dirs.insert(_root, true);
}

std::optional<QString> PhoneVaultFiles::parsingNameOf(const QString& path) const {
    const auto it = _ids.constFind(path);
    if (it == _ids.cend()) return std::nullopt;
    return *it;
}

QCoro::Task<QString> PhoneVaultFiles::_resolve(QString path) {
    if (const auto known = parsingNameOf(path)) co_return *known;
    // Only paths below this vault's root lead to a listing: another vault's path, or
    // the scheme's own prefix, never reaches the phone.
    if (!path.startsWith(_root + QLatin1Char('/')))
        throw FileSystemError(QStringLiteral("not in the phone vault"), path);
    // Listing the parent resolves the parent first, so the two methods call each other up to the
    // nearest known folder. For "root/a/b" with only the root known, the root is listed to learn
    // "a", then "a" to learn "b".
    const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
    auto listing = list(parent);
    co_await std::move(listing);
    // The listing has filled _ids, so a path that is still unknown does not exist in its folder.
    if (const auto found = parsingNameOf(path)) co_return *found;
    throw FileSystemError(QStringLiteral("not found on the phone"), path);
}

QCoro::Task<QList<VaultDirEntry>> PhoneVaultFiles::list(QString path) {
    auto resolving = _resolve(path);
    const QString id = co_await std::move(resolving);
    auto listing = ShellPhone::list(id);
    const QList<ShellEntry> children = co_await std::move(listing);
    QList<VaultDirEntry> entries;
    entries.reserve(children.size());
    for (const ShellEntry& child : children) {
        const QString childPath = path + QLatin1Char('/') + child.name;
        // Both maps are filled together, so a path with a known id also has its kind. When two
        // children share a name, the later one replaces the earlier in the maps, while both stay
        // in the returned list.
        _ids.insert(childPath, child.id);
        _dirs.insert(childPath, child.isFolder);
        entries.append(VaultDirEntry{childPath, child.isFolder});
    }
    co_return entries;
}

QCoro::AsyncGenerator<QByteArray> PhoneVaultFiles::read(QString path) {
    auto resolving = _resolve(path);
    const QString id = co_await std::move(resolving);
    auto chunks = itemBytes(id);
    for (auto it = co_await chunks.begin(); it != chunks.end(); co_await ++it)
        co_yield *it;
}

QCoro::Task<QByteArray> PhoneVaultFiles::readAll(QString path) {
    auto resolving = _resolve(path);
    const QString id = co_await std::move(resolving);
    auto reading = ShellPhone::readAll(id);
    co_return co_await std::move(reading);
}

QCoro::Task<bool> PhoneVaultFiles::isDir(QString path) {
    auto resolving = _resolve(path);
    // Awaited for its effect on _dirs; the id itself is not needed.
    co_await std::move(resolving);
    co_return _dirs.value(path, false);
}

QCoro::Task<SeekableFile> PhoneVaultFiles::openSeekable(QString path) {
    auto resolving = _resolve(path);
    const QString id = co_await std::move(resolving);
    SeekableFile file;
    // The lambda holds the id by value and nothing of this object, so each pass opens the item
    // anew without resolving the path again.
    file.readFromStart = [id] { return itemBytes(id); };
    co_return file;
}

QCoro::Task<std::shared_ptr<Persistence>> PhoneVaultFiles::openDatabase(QString vaultPath,
                                                                        DatabaseCopyProgress onProgress) {
    auto fetching = fetchPhoneDatabase(_location, std::move(vaultPath), std::move(onProgress));
    // Widens the pointer to the base type. Null, when no copy passed the check, reaches the caller
    // as null.
    std::shared_ptr<Persistence> copy = co_await std::move(fetching);
    co_return copy;
}

QCoro::Task<bool> PhoneVaultFiles::reachable() {
    try {
        // Asks the phone directly with the stored folder id, so the answer does not depend on the
        // recorded paths and does not change them.
        auto listing = ShellPhone::list(_location.dirId);
        co_await std::move(listing);
    } catch (const std::exception&) {
        logSwallowed(lcPhone, "phone vault not reachable");
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> PhoneVaultFiles::close() {
    // The root's entry goes too, so a later lookup walks up to the root and fails there with a
    // FileSystemError.
    _ids.clear();
    _dirs.clear();
    co_return;
}

} // namespace ombrel
