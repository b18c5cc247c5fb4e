// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/DataLocations.h"

#include "core/Errors.h"
#include "core/app/AppConfig.h"
#include "core/app/ProgramFolders.h"
#include "core/platform/FolderPicker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ombrel {

namespace {

// Manages the list of data folders: the default comes from the program's folders, the others from
// the settings, and paths are compared through one normalised key, so spelling differences do not
// create second entries. Adding a folder settles its path, creates it on disk, writes a note
// inside it and only then stores it. Removing a folder touches the settings alone.
QString sameKey(QString path) {
    path.replace(u'\\', u'/');
    path = path.toLower();
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Yields the list's own spelling, not the caller's, which is how add() can return an entry exactly
// as all() has it.
std::optional<QString> findSame(const QStringList& list, const QString& folder) {
    for (const QString& entry : list)
        if (DataLocations::_same(entry, folder)) return entry;
    return std::nullopt;
}

} // namespace

bool DataLocations::_same(const QString& a, const QString& b) {
    return sameKey(a) == sameKey(b);
}

QStringList DataLocations::all() {
    QStringList list{programFolders().defaultDataDir};
    // Compared with everything gathered so far, so a stored "d:\data\encrypted_data\" is dropped
    // when "D:/Data/encrypted_data" is already in the list.
    for (const QString& stored : AppConfig::getStringList(kLocationsKey))
        if (!findSame(list, stored)) list.append(stored);
    return list;
}

QStringList DataLocations::available() {
    QStringList list;
    for (const QString& folder : all())
        if (QFileInfo(folder).isDir()) list.append(folder);
    return list;
}

QStringList DataLocations::vaultsIn(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return {};
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

QString DataLocations::lastUsed() {
    const std::optional<QString> last = AppConfig::getString(kLastUsedKey);
    // Checked against the folders that exist now, so one that has gone, such as on an unplugged
    // drive, gives way to the default without being forgotten.
    if (last && findSame(available(), *last)) return *last;
    return programFolders().defaultDataDir;
}

bool DataLocations::isDefault(const QString& folder) {
    return _same(folder, programFolders().defaultDataDir);
}

QString DataLocations::add(const QString& folder) {
    QString path = folder;
    path.replace(u'\\', u'/');
    if (path.endsWith(u'/')) path.chop(1);
    // "D:\Photos\" has become "D:/Photos" by now and ends as "D:/Photos/encrypted_data";
    // "D:/Encrypted_Data" stays as it is. The root "/" was chopped to an empty string and becomes
    // "/encrypted_data".
    if (!path.toLower().endsWith(u"/encrypted_data")) path += u"/encrypted_data";
    // A folder already listed is taken as listed, so that on a case-sensitive
    // file system a differently written path does not create a second folder.
    const std::optional<QString> listed = findSame(all(), path);
    const QString folderPath = listed.value_or(path);
    // mkpath also succeeds for a folder that exists, so adding one again is fine. A failure throws
    // before the settings are changed.
    if (!QDir().mkpath(folderPath)) throw FileSystemError("cannot create the folder", folderPath);
    noteWhere(folderPath);
    if (!listed)
        AppConfig::setStringList(kLocationsKey, AppConfig::getStringList(kLocationsKey) << path);
    return folderPath;
}

QCoro::Task<std::optional<QString>> DataLocations::pickAndAdd(QString title) {
    const std::shared_ptr<FolderPicker> picker = FolderPicker::current();
    const QString start = lastUsed(); // named: a temporary inside co_await is destroyed twice by g++ 12
    auto picking = picker->pickFolder(title, start);
    const std::optional<QString> picked = co_await picking;
    if (!picked) co_return std::nullopt;
    co_return add(*picked);
}

void DataLocations::remove(const QString& folder) {
    QStringList kept;
    // The default folder comes from the program and not from this list, so all() still yields it
    // after a removal.
    for (const QString& stored : AppConfig::getStringList(kLocationsKey))
        if (!_same(stored, folder)) kept.append(stored);
    AppConfig::setStringList(kLocationsKey, kept);
    const std::optional<QString> last = AppConfig::getString(kLastUsedKey);
    if (last && _same(*last, folder)) AppConfig::setString(kLastUsedKey, std::nullopt);
}

void DataLocations::noteWhere(const QString& folder) {
    const QString where = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString file = QDir(folder).filePath("location.txt");
    QFile existing(file);
    // A note that already holds the right path is not rewritten; trimming lets a trailing line
    // break pass as equal.
    if (existing.open(QIODevice::ReadOnly) &&
        QString::fromUtf8(existing.readAll()).trimmed() == where)
        return;
    existing.close();
    // QSaveFile writes to a temporary file and replaces the old note in commit(), so a failed
    // write leaves the old one whole.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(where.toUtf8());
    out.commit();
}

} // namespace ombrel
