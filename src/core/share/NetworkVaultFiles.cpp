// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/share/NetworkVaultFiles.h"

#include "core/Errors.h"
#include "core/phone/PhoneDatabaseCopy.h"
#include "core/platform/PieceBuffer.h"
#include "core/share/VaultShareClient.h"

#include <algorithm>
#include <utility>

namespace ombrel {

namespace {

// A listed name that is one path component; anything else could pose as an entry
// of another folder.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\');
}

// The encrypted bytes of a file, one ranged read after the other.
QCoro::AsyncGenerator<QByteArray> rangedPass(std::shared_ptr<NetworkVaultFiles> files, QString path,
                                             qint64 length) {
    for (qint64 offset = 0; offset < length; offset += NetworkVaultFiles::kPieceSize) {
        auto reading = files->readRange(path, offset, std::min(NetworkVaultFiles::kPieceSize, length - offset));
        QByteArray piece = co_await reading;
        if (piece.isEmpty()) co_return; // the file is shorter than its listing said
        co_yield piece;
    }
}

} // namespace

NetworkVaultFiles::NetworkVaultFiles(std::shared_ptr<VaultShareClient> client, QString root,
                                     QString name)
    : _client(std::move(client)), _root(std::move(root)), _sourceName(std::move(name)) {}

QString NetworkVaultFiles::_rel(const QString& path) const {
    if (path == _root) return {};
    if (path.size() > _root.size() + 1 && path.startsWith(_root) && path[_root.size()] == u'/')
        return path.sliced(_root.size() + 1);
    throw FileSystemError(QStringLiteral("not in the shared vault"), path);
}

QCoro::Task<QList<VaultDirEntry>> NetworkVaultFiles::list(QString path) {
    auto listing = _client->list(_rel(path));
    const QList<ShareEntry> children = co_await listing;
    QList<VaultDirEntry> entries;
    entries.reserve(children.size());
    for (const ShareEntry& child : children) {
        if (!isPlainName(child.name)) continue;
        const QString childPath = path + u'/' + child.name;
        _entries.insert(childPath, child);
        entries.append(VaultDirEntry{childPath, child.isDir});
    }
    co_return entries;
}

QCoro::Task<ShareEntry> NetworkVaultFiles::_entry(QString path) {
    if (const auto it = _entries.constFind(path); it != _entries.cend()) co_return *it;
    if (_rel(path).isEmpty()) co_return ShareEntry{QString(), true, 0};
    auto listing = list(path.left(path.lastIndexOf(u'/')));
    co_await listing;
    if (const auto it = _entries.constFind(path); it != _entries.cend()) co_return *it;
    throw FileSystemError(QStringLiteral("not found on the phone"), path);
}

QCoro::Task<bool> NetworkVaultFiles::isDir(QString path) {
    auto finding = _entry(std::move(path));
    const ShareEntry entry = co_await finding;
    co_return entry.isDir;
}

QCoro::Task<qint64> NetworkVaultFiles::size(QString path) {
    auto finding = _entry(std::move(path));
    const ShareEntry entry = co_await finding;
    co_return entry.size;
}

std::optional<qint64> NetworkVaultFiles::cachedSize(const QString& path) const {
    const auto it = _entries.constFind(path);
    if (it == _entries.cend()) return std::nullopt;
    return it->size;
}

QCoro::AsyncGenerator<QByteArray> NetworkVaultFiles::read(QString path) {
    auto sizing = size(path);
    const qint64 total = co_await sizing;
    const QString rel = _rel(path);
    for (qint64 offset = 0; offset < total; offset += kPieceSize) {
        auto piece = _client->read(rel, std::uint64_t(offset),
                                   std::uint32_t(std::min(total - offset, kPieceSize)));
        QByteArray bytes = co_await piece;
        co_yield bytes;
    }
}

QCoro::Task<QByteArray> NetworkVaultFiles::readAll(QString path) {
    auto sizing = size(path);
    const qint64 total = co_await sizing;
    const QString rel = _rel(path);
    // Each piece lands at the end of the whole, set aside at once so that it never
    // moves. Only address space: memory is committed a piece at a time as the piece is
    // asked for, so a phone that announces more than it sends costs no more than what
    // it sends. Where that much address space is refused, the whole grows a piece at
    // a time instead.
    QByteArray all;
    reserveWhole(all, total);
    for (qint64 offset = 0; offset < total; offset += kPieceSize) {
        auto reading =
            _client->read(rel, std::uint64_t(offset),
                          std::uint32_t(std::min(total - offset, kPieceSize)), std::move(all));
        all = co_await reading;
    }
    co_return all;
}

QCoro::Task<QByteArray> NetworkVaultFiles::readRange(QString path, qint64 offset, qint64 length) {
    if (offset < 0 || length < 0 || length > qint64(UINT32_MAX))
        throw FileSystemError(QStringLiteral("bad range"), path);
    auto reading = _client->read(_rel(path), std::uint64_t(offset), std::uint32_t(length));
    co_return co_await reading;
}

QCoro::Task<SeekableFile> NetworkVaultFiles::openSeekable(QString path) {
    // A size the grid's listing did not give is asked for: a length of 0 would
    // read nothing.
    qint64 length = cachedSize(path).value_or(-1);
    if (length < 0) {
        auto sizing = size(path);
        length = co_await sizing;
    }
    const auto self = std::static_pointer_cast<NetworkVaultFiles>(shared_from_this());
    SeekableFile file;
    file.size = length;
    file.readAt = [self, path](qint64 offset, qint64 count) { return self->readRange(path, offset, count); };
    file.readFromStart = [self, path, length] { return rangedPass(self, path, length); };
    co_return file;
}

QCoro::Task<std::shared_ptr<Persistence>> NetworkVaultFiles::openDatabase(QString vaultPath,
                                                                          DatabaseCopyProgress onProgress) {
    auto fetching = fetchPhoneDatabase([client = _client, onProgress] { return client->getDb(onProgress); },
                                       std::move(vaultPath));
    std::shared_ptr<Persistence> copy = co_await fetching;
    co_return copy;
}

QCoro::Task<void> NetworkVaultFiles::close() {
    _entries.clear();
    co_return;
}

} // namespace ombrel
