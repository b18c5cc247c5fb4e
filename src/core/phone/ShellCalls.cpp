// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/ShellCalls.h"

#include "core/platform/PieceBuffer.h"

#include <QThread>

#include <QSet>
#include <memory>

namespace ombrel {

namespace {

// Finds vaults in a phone's folder tree and reads its files through a PhoneNamespace, blocking the
// calling thread. Searches list folders and pair a folder with a ".db" file of the same name,
// descending along a fixed chain of folder names. Reads open a stream, take its size once and fill
// chunks up to that size. Result codes go through detail::check, and a busy device is retried for
// a limited number of pauses.
constexpr unsigned long kBusyPauseMs = 100;
constexpr int kBusyTries = 20;
// The picked folder is level 0. Picking a device puts its storages at level 1 and the three chain
// folders at levels 2 to 4, so "encrypted_data" is within reach.
constexpr int kDeepestLevel = 5;
// Ends the walk upwards in deviceName even when the parents never lead to This PC.
constexpr int kDeviceNameSteps = 32;

const QStringList dataFolderChain = {QStringLiteral("com.tavmerk"), QStringLiteral("ombrel"),
                                     QStringLiteral("encrypted_data")};

bool onChain(const QString& name) {
    return dataFolderChain.contains(name);
}

// The last child of that kind and name, in listing order.
const ShellEntry* lastNamed(const QList<ShellEntry>& children, const QString& name, bool folder) {
    const ShellEntry* found = nullptr;
    for (const ShellEntry& c : children)
        if (c.isFolder == folder && c.name == name) found = &c;
    return found;
}

// The sub-folders a search descends into: those on the data-folder chain, or at the
// picked folder itself every one when none is.
QList<ShellEntry> descentOf(const QList<ShellEntry>& children, int depth) {
    QList<ShellEntry> chain, all;
    for (const ShellEntry& c : children) {
        if (!c.isFolder) continue;
        all.append(c);
        if (onChain(c.name)) chain.append(c);
    }
    // Only the picked folder may fan out to all its sub-folders. Deeper down the search keeps to
    // the chain, so it does not list the whole phone.
    if (chain.isEmpty() && depth == 0) return all;
    return chain;
}

// A vault shows as a folder beside a file of the same name plus ".db": "Work" counts only if
// "Work.db" lies next to it. The first folder that holds such pairs ends the search, and names
// from other branches are not added.
QStringList searchNames(PhoneNamespace& ns, const QString& id, int depth) {
    const QList<ShellEntry> children = detail::children(ns, id);
    QSet<QString> dbFiles;
    for (const ShellEntry& c : children)
        if (!c.isFolder && c.name.endsWith(QLatin1String(".db"))) dbFiles.insert(c.name);
    QStringList here;
    for (const ShellEntry& c : children)
        if (c.isFolder && dbFiles.contains(c.name + QLatin1String(".db"))) here.append(c.name);
    if (!here.isEmpty() || depth >= kDeepestLevel) return here;
    for (const ShellEntry& sub : descentOf(children, depth)) {
        QStringList found = searchNames(ns, sub.id, depth + 1);
        if (!found.isEmpty()) return found;
    }
    return {};
}

// Looks for the given names in their order within one folder before going deeper, so a later name
// in this folder wins over an earlier name further down.
std::optional<PhoneVaultLocation> searchVault(PhoneNamespace& ns, const PickedFolder& folder,
                                              const QStringList& names, const QString& id,
                                              int depth) {
    const QList<ShellEntry> children = detail::children(ns, id);
    for (const QString& name : names) {
        const ShellEntry* db = lastNamed(children, name + QLatin1String(".db"), false);
        const ShellEntry* dir = lastNamed(children, name, true);
        if (!db || !dir) continue;
        // The device's own name is preferred; the picked folder's name stands in when the walk up
        // finds no device.
        return PhoneVaultLocation{detail::deviceName(ns, dir->id).value_or(folder.name), name,
                                  db->id, dir->id};
    }
    if (depth >= kDeepestLevel) return std::nullopt;
    for (const ShellEntry& sub : descentOf(children, depth))
        if (auto found = searchVault(ns, folder, names, sub.id, depth + 1)) return found;
    return std::nullopt;
}

// The "encrypted_data" folder reached from a storage through the chain, or none.
std::optional<QString> dataFolderBelow(PhoneNamespace& ns, const QString& storageId) {
    // Takes one listing per link, three at most, and the names must match exactly and in order.
    QString at = storageId;
    for (const QString& link : dataFolderChain) {
        const QList<ShellEntry> children = detail::children(ns, at);
        const ShellEntry* next = lastNamed(children, link, true);
        if (!next) return std::nullopt;
        at = next->id;
    }
    return at;
}

} // namespace

// The prefix only selects which operation is passed on with the result. Ids made by idOfUri never
// contain a colon, so they count as idList.
void detail::itemFromParsingName(PhoneNamespace& ns, const QString& id) {
    detail::check(ns.locate(id),
                  id.startsWith(QLatin1String("::")) ? ShellOp::parsingName : ShellOp::idList);
}

QString detail::displayName(PhoneNamespace& ns, const QString& id, ShellNameForm form) {
    QString name;
    detail::check(ns.displayName(id, form, name), ShellOp::displayName);
    return name;
}

QList<ShellEntry> detail::children(PhoneNamespace& ns, const QString& id) {
    // Checked first, so an id that does not belong to the namespace is reported as such and not as
    // a failed listing.
    detail::itemFromParsingName(ns, id);
    QList<ShellEntry> children;
    detail::check(ns.children(id, children), ShellOp::enumItems);
    return children;
}

namespace {

std::unique_ptr<PhoneStream> _openStream(PhoneNamespace& ns, const QString& id) {
    detail::itemFromParsingName(ns, id);
    std::unique_ptr<PhoneStream> stream;
    HResult hr = ns.openStream(id, stream);
    // One try and up to 20 repeats, with at most 2 seconds of pauses in all (20 times 100 ms). Any
    // other code ends the loop at once and goes to the check.
    for (int tries = 0; hr == kShellBusy && tries < kBusyTries; ++tries) {
        QThread::msleep(kBusyPauseMs);
        hr = ns.openStream(id, stream);
    }
    detail::check(hr, ShellOp::stream);
    return stream;
}

quint64 _sizeOf(PhoneStream& stream) {
    quint64 size = 0;
    detail::check(stream.size(size), ShellOp::stat);
    return size;
}

// Reads up to `want` bytes into `into`, waiting out a busy device; fewer only at the
// end of the file.
quint32 _fill(PhoneStream& stream, char* into, quint32 want) {
    quint32 filled = 0;
    int busy = 0;
    while (filled < want) {
        quint32 got = 0;
        const HResult r = stream.read(into + filled, want - filled, got);
        // The count covers the whole call and is not reset by a successful read. One more busy
        // answer after the 20 pauses goes to the check as a failure.
        if (r == kShellBusy && busy < kBusyTries) {
            ++busy;
            QThread::msleep(kBusyPauseMs);
            continue;
        }
        detail::check(r, ShellOp::read);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

} // namespace

void detail::readStream(PhoneNamespace& ns, const QString& id,
                        const std::function<bool(QByteArray)>& onChunk) {
    const std::unique_ptr<PhoneStream> stream = _openStream(ns, id);
    // The size is taken once, so bytes added to the file later are not read. An empty file gives
    // no chunk at all.
    quint64 remaining = _sizeOf(*stream);
    while (remaining > 0) {
        const quint32 want = quint32(std::min<quint64>(remaining, kPhoneChunkSize));
        // Each chunk is read straight into the array handed on: no second copy.
        QByteArray chunk(qsizetype(want), Qt::Uninitialized);
        const quint32 filled = _fill(*stream, chunk.data(), want);
        if (filled == 0) return;
        chunk.truncate(filled);
        if (!onChunk(std::move(chunk))) return;
        // Counts with filled, since the chunk itself has been moved away.
        remaining -= filled;
        // A chunk that was not filled means the file ended before its reported size.
        if (filled < want) return;
    }
}

QByteArray detail::readWhole(PhoneNamespace& ns, const QString& id,
                             const ShellReadProgress& onProgress) {
    const std::unique_ptr<PhoneStream> stream = _openStream(ns, id);
    const quint64 size = _sizeOf(*stream);
    // Reports the total before the first byte is read; for an empty file this is the only report.
    if (onProgress) onProgress(0, qint64(size));
    QByteArray all;
    // One block at the file's size, filled in place: growing an array chunk by chunk
    // copies it again at every step and touches three times the fresh memory.
    if (size > 0 && !reserveWhole(all, qint64(size)))
        throw ShellError(ShellOp::read, kShellOutOfMemory);
    while (quint64(all.size()) < size) {
        const qsizetype at = all.size();
        const quint32 want = quint32(std::min<quint64>(size - quint64(at), kPhoneChunkSize));
        makeRoom(all, at + want);
        all.resize(at + want);
        const quint32 filled = _fill(*stream, all.data() + at, want);
        // Cuts off the part that was not filled. The array's size is then the count of bytes
        // really read, on which the loop, the next offset and the progress all rely.
        all.truncate(at + filled);
        if (onProgress) onProgress(all.size(), qint64(size));
        // The file ended early: the result is shorter than the reported size and no error is
        // raised. For a database, the quick check judges such a copy.
        if (filled < want) break;
    }
    return all;
}

// Climbs until the item above is This PC; the item reached by then is the device. From a file in a
// storage the steps go through its folders and the storage to the phone. The root itself has no
// parent and gives none.
std::optional<QString> detail::deviceName(PhoneNamespace& ns, const QString& id) {
    QString at = id;
    for (int step = 0; step < kDeviceNameSteps; ++step) {
        QString up;
        if (ns.parent(at, up) < 0) return std::nullopt;
        QString parsing;
        if (ns.displayName(up, ShellNameForm::desktopAbsoluteParsing, parsing) < 0)
            return std::nullopt;
        // kThisPcId is written in capitals, so raising the parsing name makes the comparison
        // ignore case.
        if (parsing.toUpper() == kThisPcId)
            return detail::displayName(ns, at, ShellNameForm::normalDisplay);
        at = up;
    }
    return std::nullopt;
}

QList<PickedFolder> detail::findPhoneDataFolders(PhoneNamespace& ns) {
    QList<PickedFolder> found;
    // A failure to list the root is not caught here and reaches the caller, unlike a failure of a
    // single phone or storage.
    for (const ShellEntry& device : detail::children(ns, kThisPcId)) {
        if (!device.isFolder || device.isFileSystem) continue; // drives and folders of this PC
        QList<ShellEntry> storages;
        try {
            storages = detail::children(ns, device.id);
        } catch (const ShellError&) {
            continue; // a phone that fails to list is left out, the others still count
        }
        for (const ShellEntry& storage : storages) {
            if (!storage.isFolder) continue;
            std::optional<QString> data;
            try {
                data = dataFolderBelow(ns, storage.id);
            } catch (const ShellError&) {
                // Leaves out only this storage; the phone's next one is still tried.
                continue;
            }
            if (!data) continue;
            found.append(PickedFolder{device.name, *data});
            break; // one data folder per phone: the first storage that has it
        }
    }
    return found;
}

QStringList detail::listVaultNames(PhoneNamespace& ns, const PickedFolder& folder) {
    // Starts at depth 0, the one level at which folders off the chain are searched too.
    return searchNames(ns, folder.id, 0);
}

std::optional<PhoneVaultLocation>
detail::findVaultIn(PhoneNamespace& ns, const PickedFolder& folder, const QStringList& names) {
    return searchVault(ns, folder, names, folder.id, 0);
}

} // namespace ombrel
