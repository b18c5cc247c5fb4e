// SPDX-License-Identifier: GPL-3.0-or-later
// Adds files and folders of this PC to a vault with the program's own add run: one
// line per item as it finishes, and the run's summary at the end.
#include "Commands.h"
#include "VaultLookup.h"

#include "Await.h"
#include "core/Errors.h"
#include "core/crypto/SecureBytes.h"
#include "core/store/Persistence.h"
#include "core/vault/AddToVault.h"
#include "core/vault/OpenVault.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

namespace ombrel::tool {

namespace {

// The vault folder of the folder item `folderId`, found by walking its parent links.
QString folderPathOf(const OpenVault& vault, const QString& folderId) {
    QStringList chain;
    QSet<QString> seen;
    for (QString id = folderId; id != vault.name();) {
        const auto row = vault.persistence()->loadItemRow(id);
        if (!row || seen.contains(id) || id.contains(u'/')) throw OmbrelError("no such folder: " + folderId);
        seen.insert(id);
        chain.prepend(id);
        id = row->parentDir;
    }
    return chain.isEmpty() ? vault.path() : vault.path() + u'/' + chain.join(u'/');
}

} // namespace

int addCommand(const Args& args) {
    const QStringList& positional = args.positional();
    if (positional.size() < 3) throw UsageError("add needs VAULT-PASSWORD-FILE DATA-DIR SOURCE...");
    const QString password = readPasswordFile(positional[0]);
    const QString dataDir = QDir(positional[1]).absolutePath();
    auto found = findVault(dataDir, password);
    if (!found) throw OmbrelError("no vault in " + dataDir + " opens with this password");

    const std::shared_ptr<OpenVault> vault = OpenVault::make(secureUtf8(password), *std::move(found));
    if (test::await(vault->open())) throw OmbrelError("the vault does not open with this password");
    if (const auto refusal = addRefusal(*vault)) throw OmbrelError(*refusal);

    AddToVault run;
    run.vault = vault;
    run.intoFolder = args.has("into") ? folderPathOf(*vault, args.value("into")) : vault->path();
    run.removeOriginals = args.has("remove-originals");
    for (const QString& source : positional.mid(2)) run.sources << QFileInfo(source).absoluteFilePath();
    int printed = 0;
    run.onProgress = [&printed](const AddProgress& p) {
        if (p.filesDone == printed) return;
        printed = p.filesDone;
        std::printf("%d / %d\n", p.filesDone, p.filesTotal);
        std::fflush(stdout);
    };
    const AddResult result = test::await(run.run());
    std::printf("%s\n", qPrintable(addSummary(result)));
    // Only the database is closed: ending the session would also empty the share cache.
    vault->persistence()->close();
    return result.failed.isEmpty() && result.notRemoved.isEmpty() ? 0 : 1;
}

} // namespace ombrel::tool
