// SPDX-License-Identifier: GPL-3.0-or-later
// A vault database copied whole from a phone, opened read-only in memory: its
// settings, the listing of its folders, the items' descriptions and every sort.
// Seeds are the databases of the fixture vaults, all named kVault.
#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/phone/PhonePersistence.h"
#include "core/store/CurDirFileInfo.h"
#include "core/store/FolderSort.h"

#include <qcoro/qcorotask.h>

#include <QSet>

#include <cstdlib>

using namespace ombrel;

namespace {

constexpr char kVault[] = "fuzzvault";
// Enough to reach nested folders, few enough to keep one input quick.
constexpr int kMaxFolders = 8;
constexpr qsizetype kMaxItems = 300;

void sortEvery(const QList<CurDirEntry>& entries, const std::shared_ptr<PhonePersistence>& db) {
    for (const int mode : {1, -1, 2, 3, -4, 0}) {
        QCoro::Task<FolderOrder> task =
            sortOnWorkers(entries, mode, db, fuzz::passwordKey(), 0, 20);
        const FolderOrder order = QCoro::waitFor(std::move(task));
        // A permutation of the entries.
        if (order.order.size() != entries.size()) std::abort();
        QList<bool> seen(entries.size(), false);
        for (const qsizetype i : order.order) {
            if (i < 0 || i >= entries.size() || seen[i]) std::abort();
            seen[i] = true;
        }
    }
}

void readDatabase(const std::shared_ptr<PhonePersistence>& db) {
    db->quickCheckOk();
    db->getDbVersion();
    db->currentEncVersion();
    try {
        db->loadVaultCfg();
    } catch (const FormatError&) {
    }
    const QString root = QStringLiteral("phone:/") + QLatin1String(kVault);
    QStringList folders{root};
    QSet<QString> seen{root};
    for (int f = 0; f < folders.size() && f < kMaxFolders; ++f) {
        const QString folder = folders[f];
        QList<FileInfoRow> stubs = db->loadCurDirItemStubs(folder);
        if (stubs.size() > kMaxItems) stubs.resize(kMaxItems);
        QStringList ids;
        for (const FileInfoRow& stub : std::as_const(stubs))
            ids << stub.fileID;
        const QHash<QString, QByteArray> blobs = db->loadInfoBlobs(ids);
        QList<CurDirEntry> entries;
        for (const FileInfoRow& stub : std::as_const(stubs)) {
            auto info = std::make_shared<EncFileInfo>(EncFileInfo::fromRow(stub));
            // Half the records arrive decoded, the others are left to the sort to fetch.
            if (entries.size() % 2 == 0 && blobs.contains(stub.fileID)) {
                info->setPendingInfo(blobs.value(stub.fileID), fuzz::passwordKey());
                info->tryDecodeWith(fuzz::passwordKey());
            }
            const bool isDir = info->loaded() && info->fileType() == FileType::dir;
            const QString path = folder + u'/' + stub.fileID;
            if (isDir && !stub.fileID.isEmpty() && !seen.contains(path)) {
                seen.insert(path);
                folders << path;
            }
            entries << std::make_shared<CurDirFileInfo>(
                CurDirFileInfo{path, isDir, std::move(info)});
        }
        sortEvery(entries, db);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto db = std::make_shared<PhonePersistence>(
        QStringLiteral("phone:/") + QLatin1String(kVault),
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        db->init();
        readDatabase(db);
    } catch (const OmbrelError&) {
        // DatabaseError for a damaged copy, what the vault screen reports.
    }
    db->close();
    return 0;
}
