// Whole-vault commands: create a vault from files, list a folder, export everything.
#include "Commands.h"

#include "Errors.h"
#include "VaultBuilder.h"
#include "app/Util.h"
#include "crypto/VaultFileReader.h"
#include "crypto/VaultNames.h"
#include "store/DiskVaultFiles.h"
#include "store/Persistence.h"
#include "store/SafeName.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

namespace ombrel::tool {

namespace {

struct FoundVault {
    QString path;
    AesKey key;
};

// The vault the password opens in the data folder, looked up as the program
// does: the legacy name first, then every version-3 name in folder order.
std::optional<FoundVault> findVault(const QString& dataDir, const QString& password) {
    const QString legacy = QDir(dataDir).filePath(getUserFolderName(password));
    if (QFileInfo(legacy).isDir())
        return FoundVault{legacy, std::make_shared<AesEncrypt>(password)};
    for (const QString& name :
         QDir(dataDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const auto salt = saltOfVaultName(name);
        if (!salt) continue;
        VaultSecrets secrets = deriveVaultSecretsNow(password, *salt);
        if (secrets.folderName == name)
            return FoundVault{
                QDir(dataDir).filePath(name),
                std::make_shared<AesEncrypt>(AesEncrypt::fromDataKey(secrets.dataKey))};
    }
    return std::nullopt;
}

FoundVault requireVault(const Args& args) {
    const QString dataDir = args.required("data-dir");
    auto found = findVault(dataDir, readPasswordFile(args.required("password-file")));
    if (!found) throw OmbrelError("no vault in " + dataDir + " opens with this password");
    return *found;
}

// An open vault database with the vault's key as the current one.
struct OpenVault {
    explicit OpenVault(const FoundVault& vault)
        : name(QFileInfo(vault.path).fileName()), db(vault.path) {
        gAesEnc = vault.key;
        if (!db.init()) throw OmbrelError("cannot open the vault database");
    }
    ~OpenVault() {
        db.close();
        gAesEnc.reset();
    }
    QString name;
    Persistence db;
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
QString folderPathOf(OpenVault& vault, const QString& vaultPath, const QString& folderId) {
    QStringList chain;
    QSet<QString> seen;
    for (QString id = folderId; id != vault.name;) {
        if (!isPlainComponent(id) || seen.contains(id))
            throw OmbrelError("no such folder: " + folderId);
        seen.insert(id);
        chain.prepend(id);
        const auto row = vault.db.loadItemRow(id);
        if (!row) throw OmbrelError("no such folder: " + folderId);
        id = row->parentDir;
    }
    return chain.isEmpty() ? vaultPath : vaultPath + "/" + chain.join(u'/');
}

// The records of a folder's items that have an entry, in stored order.
struct Listed {
    VaultDirEntry entry;
    std::optional<EncFileInfo> info; // none when its description cannot be read
};

QList<Listed> listFolder(OpenVault& vault, const QString& folderPath) {
    QHash<QString, VaultDirEntry> byName;
    for (const VaultDirEntry& entry : DiskVaultFiles::listNow(folderPath))
        byName.insert(entry.path.mid(entry.path.lastIndexOf(u'/') + 1), entry);
    QList<Listed> items;
    for (const FileInfoRow& stub : vault.db.loadCurDirItemStubs(folderPath)) {
        const auto entry = byName.constFind(stub.fileID);
        if (entry == byName.cend()) continue;
        Listed item{*entry, std::nullopt};
        try {
            item.info = vault.db.loadItemInfo(stub.fileID);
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

void decryptTo(const QString& vaultFile, const AesEncrypt& key, const QString& target) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) throw FileSystemError(out.errorString(), target);
    readAndDecryptByChunk(vaultFile, key,
                          [&](const EncryptedFileHeader& header, const QByteArray& chunk) {
                              if (!header.valid) throw FormatError("not a Ombrel vault file");
                              if (out.write(chunk) != chunk.size())
                                  throw FileSystemError(out.errorString(), target);
                              return true;
                          });
    if (!out.commit()) throw FileSystemError(out.errorString(), target);
}

int exportFolder(OpenVault& vault, const AesEncrypt& key, const QString& folderPath,
                 const QDir& out) {
    int count = 0;
    for (const Listed& item : listFolder(vault, folderPath)) {
        const QString id = item.entry.path.mid(item.entry.path.lastIndexOf(u'/') + 1);
        // Names come from the database: never a separator, "." or ".." in a path here.
        const QString wanted = item.info ? originalName(item.info->origPath()) : id;
        const QString name = unusedName(out, safePathComponent(wanted, id));
        if (item.entry.isDir) {
            if (!out.mkdir(name))
                throw FileSystemError("cannot create the folder", out.filePath(name));
            count += exportFolder(vault, key, item.entry.path, QDir(out.filePath(name)));
        } else {
            decryptTo(item.entry.path, key, out.filePath(name));
            ++count;
        }
    }
    return count;
}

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
    const FoundVault found = requireVault(args);
    OpenVault vault(found);
    const QString folder =
        args.has("folder") ? folderPathOf(vault, found.path, args.value("folder")) : found.path;
    for (const Listed& item : listFolder(vault, folder)) {
        const QString id = item.entry.path.mid(item.entry.path.lastIndexOf(u'/') + 1);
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
    const FoundVault found = requireVault(args);
    const QString to = args.required("to");
    if (!QDir().mkpath(to)) throw FileSystemError("cannot create the folder", to);
    OpenVault vault(found);
    const int count = exportFolder(vault, *found.key, found.path, QDir(to));
    std::printf("%d files\n", count);
    return 0;
}

} // namespace ombrel::tool
