// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-vault commands: create a vault from files, list a folder, export everything.
#include "Commands.h"
#include "VaultLookup.h"

#include "Await.h"
#include "VaultBuilder.h"
#include "core/Errors.h"
#include "core/app/Util.h"
#include "core/crypto/SecureBytes.h"
#include "core/crypto/VaultNames.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/Persistence.h"
#include "core/store/SafeName.h"
#include "core/vault/DecryptAndWrite.h"
#include "core/vault/OpenVault.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace ombrel::tool {

namespace {

// The vault for the commands that only read it, opened by the program's opener for
// looking only: the lookup changes nothing either, and the database file and the
// vault folder stay byte for byte as they were.
class LookedAtVault {
public:
    explicit LookedAtVault(const Args& args) {
        const QString dataDir = args.required("data-dir");
        const QString password = readPasswordFile(args.required("password-file"));
        auto found = findVault(dataDir, password, Lookup::readOnly);
        if (!found) throw OmbrelError("no vault in " + dataDir + " opens with this password");
        _session = OpenVault::make(secureUtf8(password), *std::move(found), VaultAccess::looksOnly);
        std::optional<VaultOpenProblem> problem;
        try {
            problem = test::await(_session->open());
        } catch (const DatabaseError& e) {
            throw OmbrelError("cannot open the vault database: " + e.message());
        }
        if (problem) throw OmbrelError(QStringLiteral("the vault does not open with this password"));
    }
    ~LookedAtVault() { _session->close(); }
    LookedAtVault(const LookedAtVault&) = delete;
    LookedAtVault& operator=(const LookedAtVault&) = delete;

    QString name() const { return _session->name(); }
    const QString& path() const { return _session->path(); }
    Persistence& db() const { return *_session->persistence(); }
    const AesKey& key() const { return _session->key(); }

private:
    std::shared_ptr<OpenVault> _session;
};

// The last component of an item's source path: its original file name.
QString originalName(const QString& origPath) {
    const QString name = getFileName(origPath);
    return name.isEmpty() ? origPath : name;
}

// --- create ---------------------------------------------------------------

ItemTime modifiedTime(const QFileInfo& file) {
    return ItemTime::fromQDateTime(file.lastModified());
}

int addTree(test::VaultBuilder& vault, const QString& parentId, const QString& folder) {
    int count = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (entry.isSymLink()) continue; // could loop
            test::NewItem item{
                .name = entry.fileName(), .type = FileType::dir, .createTime = modifiedTime(entry)};
            const QString id = vault.add(parentId, item);
            count += 1 + addTree(vault, id, entry.filePath());
        } else if (entry.isFile()) {
            vault.add(parentId, {.name = entry.absoluteFilePath(),
                                 .sourceFile = entry.absoluteFilePath(),
                                 .createTime = modifiedTime(entry)});
            ++count;
        }
    }
    return count;
}

// --- ls -------------------------------------------------------------------

bool isPlainComponent(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(u'\\');
}

// The vault folder of a folder item, found by walking its parent links.
QString folderPathOf(LookedAtVault& vault, const QString& vaultPath, const QString& folderId) {
    QStringList chain;
    QSet<QString> seen;
    for (QString id = folderId; id != vault.name();) {
        if (!isPlainComponent(id) || seen.contains(id))
            throw OmbrelError("no such folder: " + folderId);
        seen.insert(id);
        chain.prepend(id);
        const auto row = vault.db().loadItemRow(id);
        if (!row) throw OmbrelError("no such folder: " + folderId);
        id = row->parentDir;
    }
    return chain.isEmpty() ? vaultPath : vaultPath + "/" + chain.join(u'/');
}

// The records of a folder's items in stored order, with their entries in the folder.
struct Listed {
    QString fileID;
    std::optional<VaultDirEntry> entry; // none when the item's file or folder is missing
    std::optional<EncFileInfo> info;    // none when its description cannot be read
};

QList<Listed> listFolder(LookedAtVault& vault, const QString& folderPath) {
    QHash<QString, VaultDirEntry> byName;
    for (const VaultDirEntry& entry : DiskVaultFiles::listNow(folderPath))
        byName.insert(entry.path.mid(entry.path.lastIndexOf(u'/') + 1), entry);
    QList<Listed> items;
    for (const FileInfoRow& stub : vault.db().loadCurDirItemStubs(folderPath)) {
        Listed item{stub.fileID, std::nullopt, std::nullopt};
        if (const auto entry = byName.constFind(stub.fileID); entry != byName.cend())
            item.entry = *entry;
        try {
            item.info = vault.db().loadItemInfo(stub.fileID, vault.key());
        } catch (const std::exception&) {
        }
        items.append(item);
    }
    return items;
}

// --- export ---------------------------------------------------------------

// A name not yet taken in the folder: "name", "name (2).ext", "name (3).ext", ...
QString unusedName(const QDir& folder, const QString& name) {
    const QString ext = getFileExtName(name);
    // A name that is all extension (".profile") has no stem to number.
    const bool split = !ext.isEmpty() && ext.size() < name.size();
    const QString stem = split ? name.chopped(ext.size()) : name;
    const QString suffix = split ? ext : QString();
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(folder.filePath(candidate)); ++n)
        candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    return candidate;
}

const QString kPathTooLong = QStringLiteral("path too long");
const QString kInsideItself = QStringLiteral("the folder is inside itself");

// The name an item's copy gets: never a separator, "." or ".." in a path here.
QString copyName(const std::optional<EncFileInfo>& info, const QString& fileID) {
    return safePathComponent(info ? originalName(info->origPath()) : fileID, fileID);
}

// Writes decrypted copies of a vault's items below a folder of this PC. An item
// that cannot be written is named on standard error as "name: reason" and the
// export goes on with the next; the items below a folder that cannot be copied
// are each named too.
class Export {
public:
    Export(LookedAtVault& vault, AesKey key) : _vault(vault), _key(std::move(key)) {}

    void run(const QString& vaultPath, const QString& out) {
        _seenFolders.insert(_vault.name());
        _pending.append({vaultPath, out, _vault.name(), {}});
        while (!_pending.isEmpty()) {
            const Folder folder = _pending.takeLast();
            if (folder.refused.isEmpty())
                exportFolder(folder);
            else
                nameItemsBelow(folder);
        }
    }

    int written = 0;
    int failed = 0;

private:
    // A vault folder still to export and the folder its copies go to; `refused`
    // says why its copies cannot be made, and then its items are only named.
    struct Folder {
        QString vaultFolder;
        QString out;
        QString name;
        QString refused;
    };

    void fail(const QString& name, const QString& reason) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(reason));
        ++failed;
    }

    // Later, on the stack of folders: a chain of any depth never deepens the call
    // stack. A folder is taken once; one met again lies inside itself (parent links
    // in a loop).
    void enqueue(Folder folder, const QString& fileID) {
        _seenFolders.insert(fileID);
        _pending.append(std::move(folder));
    }

    void exportFolder(const Folder& folder) {
        QList<Listed> items;
        try {
            items = listFolder(_vault, folder.vaultFolder);
        } catch (const std::exception& e) {
            fail(folder.name, errorText(e));
            nameItemsBelow({folder.vaultFolder, {}, folder.name, errorText(e)});
            return;
        }
        const QDir out(folder.out);
        for (const Listed& item : std::as_const(items)) {
            const QString name = copyName(item.info, item.fileID);
            const QString vaultPath = folder.vaultFolder + u'/' + item.fileID;
            const bool isDir = item.entry ? item.entry->isDir
                                          : !item.info || item.info->fileType() == FileType::dir;
            QString refused;
            if (!pathFitsLimits(vaultPath))
                refused = kPathTooLong;
            else if (!item.entry)
                refused = QStringLiteral("not found in the vault");
            else if (isDir && _seenFolders.contains(item.fileID))
                refused = kInsideItself;
            QString target;
            if (refused.isEmpty()) {
                target = out.filePath(unusedName(out, name));
                if (isDir ? !pathFitsLimits(target) : !outputPathFitsLimits(target))
                    refused = kPathTooLong;
                else if (isDir && !out.mkdir(QFileInfo(target).fileName()))
                    refused = QStringLiteral("cannot create the folder");
            }
            if (!refused.isEmpty()) {
                fail(name, refused);
                // The items below are named too, unless the folder is one already taken.
                if (isDir && !_seenFolders.contains(item.fileID))
                    enqueue({vaultPath, {}, name, refused}, item.fileID);
            } else if (isDir) {
                enqueue({vaultPath, target, name, {}}, item.fileID);
            } else {
                writeCopy(vaultPath, target, name);
            }
        }
    }

    void writeCopy(const QString& vaultFile, const QString& target, const QString& name) {
        const DecryptResult result = test::await(decryptAndWrite(
            vaultFile, target, _key, {}, VaultSource{DiskVaultFiles::instance(), nullptr}));
        if (result.ok)
            ++written;
        else
            fail(name, result.error);
    }

    // The items below a folder whose copy cannot be made, found through the
    // database alone: the folder on disk may be out of reach.
    void nameItemsBelow(const Folder& folder) {
        for (const FileInfoRow& stub : _vault.db().loadCurDirItemStubs(folder.vaultFolder)) {
            std::optional<EncFileInfo> info;
            try {
                info = _vault.db().loadItemInfo(stub.fileID, _key);
            } catch (const std::exception&) {
            }
            const QString name = copyName(info, stub.fileID);
            const bool isDir = !info || info->fileType() == FileType::dir;
            if (isDir && _seenFolders.contains(stub.fileID)) {
                fail(name, kInsideItself);
                continue;
            }
            fail(name, folder.refused);
            if (isDir)
                enqueue({folder.vaultFolder + u'/' + stub.fileID, {}, name, folder.refused},
                        stub.fileID);
        }
    }

    LookedAtVault& _vault;
    AesKey _key;
    QList<Folder> _pending;
    QSet<QString> _seenFolders; // the IDs of the folders taken so far
};

} // namespace

int createCommand(const Args& args) {
    const QString dataDir = args.required("data-dir");
    const QString password = readPasswordFile(args.required("password-file"));
    const QString format = args.value("format", "2");
    if (format != "1" && format != "2") throw UsageError("--format must be 1 or 2");
    const bool fromFolder = args.has("from");
    if (fromFolder == !args.positional().isEmpty())
        throw UsageError("create needs either --from DIR or FILES");
    if (!QDir().mkpath(dataDir)) throw FileSystemError("cannot create the data folder", dataDir);
    if (findVault(dataDir, password))
        throw OmbrelError("a vault for this password already exists in " + dataDir);

    test::VaultBuilder vault(dataDir, password,
                             args.has("legacy") ? test::VaultKind::legacy : test::VaultKind::v3,
                             format.toInt());
    int count = 0;
    if (fromFolder) {
        const QString from = args.value("from");
        if (!QFileInfo(from).isDir()) throw FileSystemError("folder not found", from);
        count = addTree(vault, vault.name(), from);
    } else {
        for (const QString& file : args.positional()) {
            const QFileInfo info(file);
            if (!info.isFile()) throw FileSystemError("file not found", file);
            vault.add(vault.name(), {.name = info.absoluteFilePath(),
                                     .sourceFile = info.absoluteFilePath(),
                                     .createTime = modifiedTime(info)});
            ++count;
        }
    }
    std::printf("%s\t%d items\n", qPrintable(vault.name()), count);
    return 0;
}

int lsCommand(const Args& args) {
    LookedAtVault vault(args);
    const QString folder =
        args.has("folder") ? folderPathOf(vault, vault.path(), args.value("folder")) : vault.path();
    for (const Listed& item : listFolder(vault, folder)) {
        if (!item.entry) continue;
        const QString& id = item.fileID;
        if (!item.info) {
            std::printf("%s\t?\t?\t(damaged description)\n", qPrintable(id));
            continue;
        }
        const QLatin1StringView kind = fileTypeName(item.info->fileType());
        std::printf("%s\t%.*s\t%lld\t%s\n", qPrintable(id), int(kind.size()), kind.data(),
                    static_cast<long long>(item.info->fileSize()),
                    qPrintable(originalName(item.info->origPath())));
    }
    return 0;
}

int exportCommand(const Args& args) {
    LookedAtVault vault(args);
    const QString to = QDir(args.required("to")).absolutePath();
    if (!QDir().mkpath(to)) throw FileSystemError("cannot create the folder", to);
    Export job(vault, vault.key());
    job.run(vault.path(), to);
    std::printf("%d files\n", job.written);
    if (job.failed == 0) return 0;
    std::fprintf(stderr, "%d item(s) not exported\n", job.failed);
    return 1;
}

} // namespace ombrel::tool
