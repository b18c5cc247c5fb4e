// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/AddToVault.h"

#include "core/Errors.h"
#include "core/app/S.h"
#include "core/crypto/Workers.h"
#include "core/store/Database.h"
#include "core/store/EncFileInfo.h"
#include "core/store/NewFileId.h"
#include "core/store/Persistence.h"
#include "core/vault/AddFileJob.h"
#include "core/vault/AddSources.h"
#include "core/vault/DurableFile.h"
#include "core/vault/OpenVault.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <algorithm>
#include <deque>

namespace ombrel {

namespace {

// Small files spend most of their time waiting for their sync: several at once keep
// both cores busy while others wait for the disk. Large files keep the disk busy on
// their own; more than three at once only make it seek between them.
constexpr int kFilesAtOnce = 6;
constexpr int kLargeFilesAtOnce = 3;
constexpr qint64 kLargeFile = 8LL * 1024 * 1024;

// The temporary name of a file being added: in the vault folder itself, ending in
// "tmp" so that no listing of vault files takes it for an item.
const QLatin1StringView kTmpSuffix(".addtmp");

QThreadPool* addPool() {
    static QThreadPool* pool = newWorkerPool(kFilesAtOnce);
    return pool;
}

QString reasonText(SourceProblem problem) {
    switch (problem) {
    case SourceProblem::gone: return S::add_failed_gone();
    case SourceProblem::unreadable: return S::add_failed_unreadable();
    case SourceProblem::empty: return S::add_failed_empty();
    case SourceProblem::badName: return S::add_failed_bad_name();
    case SourceProblem::notAFile: return S::add_failed_not_file();
    case SourceProblem::folderLink: return S::add_failed_folder_link();
    case SourceProblem::changed: return S::add_failed_changed();
    case SourceProblem::diskFull: return S::add_failed_disk_full();
    case SourceProblem::writeFailed:
    case SourceProblem::none: break;
    }
    return S::add_failed_write();
}

QString joined(const QList<AddFailure>& items) {
    QStringList lines;
    for (const AddFailure& f : items) lines << S::add_item_reason(f.name, f.reason);
    return lines.join(S::add_list_separator());
}

// The vault folder's identifier: the last component of its path (the vault's folder
// name at the root).
QString folderIdOf(const QString& folderPath) {
    return folderPath.mid(folderPath.lastIndexOf(u'/') + 1);
}

// Whether `folder` is the vault's root or a folder below it that exists.
bool isFolderOf(const OpenVault& vault, const QString& folder) {
    if (folder == vault.path()) return true;
    const QString prefix = vault.path() + u'/';
    if (!folder.startsWith(prefix) || folder.contains(QLatin1String("/../")) || folder.endsWith(QLatin1String("/..")))
        return false;
    return QFileInfo(folder).isDir();
}

void checkCanAdd(const OpenVault& vault, const QString& folder) {
    if (const auto refusal = addRefusal(vault)) throw OmbrelError(*refusal);
    if (!isFolderOf(vault, folder)) throw OmbrelError(S::add_refused_folder());
}

// The positions of new items in their folders: after the folder's last position,
// and never among the rows that have none recorded.
class Positions {
public:
    explicit Positions(Database& db) : _db(db) {}

    qint64 take(const QString& folderId) {
        auto it = _next.find(folderId);
        if (it == _next.end()) {
            Query q(_db, "SELECT MAX(inDirIdx), COUNT(*) FROM file_info WHERE parentDir = ?");
            q.bind(1, folderId);
            qint64 next = 0;
            if (q.next()) next = std::max(q.isNull(0) ? 0 : q.int64(0) + 1, q.int64(1));
            it = _next.insert(folderId, next);
        }
        return (*it)++;
    }

private:
    Database& _db;
    QHash<QString, qint64> _next;
};

// A fresh identifier without a row. (Its entry is checked when the file is put in place.)
QString unusedFileId(Database& db) {
    for (;;) {
        const QString id = newFileId();
        Query q(db, "SELECT 1 FROM file_info WHERE fileID = ?");
        q.bind(1, id);
        if (!q.next()) return id;
    }
}

// Writes the item's row with its position, as the description states it.
void insertRow(Database& db, const EncFileInfo& info, const AesKey& key) {
    const FileInfoRow row = info.toMap(key);
    Query q(db, "INSERT INTO file_info(fileID, parentDir, info, inDirIdx) VALUES (?, ?, ?, ?)");
    q.bind(1, row.fileID).bind(2, row.parentDir).bindUtf8(3, *row.info).bind(4, info.inDirIdx);
    q.run();
}

// An empty folder item's entry; its folder is synced by the caller.
AddedFile makeFolderEntry(const QString& target) {
    AddedFile made;
    made.type = FileType::dir;
    if (QFileInfo::exists(target) || !QDir().mkdir(target)) made.problem = SourceProblem::writeFailed;
    return made;
}

// Removes an entry that has no row after all.
void removeEntry(const QString& path) {
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        detail::deleteQuietly(path);
}

// One run, shared by the run's coroutine and the wake-ups its workers post.
class AddRun : public std::enable_shared_from_this<AddRun> {
public:
    std::shared_ptr<OpenVault> vault;
    QString intoFolder;
    QStringList sources;
    bool removeOriginals = false;
    std::function<void(const AddProgress&)> onProgress;
    std::function<bool()> shouldContinue;

    QCoro::Task<AddResult> execute();

private:
    enum class Status { waiting, started, added, notAdded };

    struct Running {
        int index;
        QFuture<WorkerOutcome<AddedFile>> job;
    };

    void start(int index, const QString& parentFolder);
    bool windowFull() const;
    QCoro::Task<void> finishOldest();
    QCoro::Task<void> keepOrRemoveOriginal(int index, AddedFile added);
    void recordRow(int index, const AddedFile& added);
    void fail(int index, SourceProblem problem);
    void report();
    bool stopAsked();

    QList<AddSourceItem> _plan;
    QList<Status> _status;
    QStringList _entryPath; // each started item's entry in the vault
    std::deque<Running> _running;
    std::shared_ptr<AddRunSignals> _signals = std::make_shared<AddRunSignals>();
    std::optional<Positions> _positions;
    AddProgress _progress;
    AddResult _result;
    QList<std::pair<int, AddFailure>> _failed; // by plan index: named in the order given
};

bool AddRun::windowFull() const {
    if (_running.size() >= std::size_t(kFilesAtOnce)) return true;
    int large = 0;
    for (const Running& r : _running) large += _plan[r.index].size >= kLargeFile;
    return large >= kLargeFilesAtOnce;
}

bool AddRun::stopAsked() {
    if (!_signals->stop.load() && !shouldContinue()) _signals->stop.store(true);
    return _signals->stop.load();
}

void AddRun::report() {
    _signals->wakePending.store(false);
    _progress.bytesDone = std::min(_signals->bytesDone.load(), _progress.bytesTotal);
    if (!_running.empty()) _progress.name = _plan[_running.front().index].name;
    onProgress(_progress);
    stopAsked();
}

void AddRun::fail(int index, SourceProblem problem) {
    _status[index] = Status::notAdded;
    _failed.append({index, {_plan[index].name, reasonText(problem)}});
    ++_progress.filesDone;
}

void AddRun::start(int index, const QString& parentFolder) {
    const AddSourceItem& item = _plan[index];
    Database& db = vault->persistence()->database();
    const QString id = unusedFileId(db);
    const QString target = parentFolder + u'/' + id;
    _entryPath[index] = target;
    _status[index] = Status::started;
    if (item.isDir) {
        _running.push_back({index, startOnWorker(addPool(), [target] { return makeFolderEntry(target); })});
        return;
    }
    AddFileOrder order;
    order.source = item.path;
    order.tmpPath = vault->path() + u'/' + id + kTmpSuffix;
    order.target = target;
    order.key = vault->key();
    order.hashPlaintext = removeOriginals;
    order.run = _signals;
    _running.push_back({index, startOnWorker(addPool(), [order] { return addFileToVault(order); })});
}

void AddRun::recordRow(int index, const AddedFile& added) {
    const AddSourceItem& item = _plan[index];
    const QString parentFolder = QFileInfo(_entryPath[index]).path();
    EncFileInfo info;
    info.fileID = folderIdOf(_entryPath[index]);
    info.parentDir = folderIdOf(parentFolder);
    info.inDirIdx = _positions->take(info.parentDir);
    // A folder item is named by its name; a file by where it came from, so that
    // Restore can put it back.
    info.setOrigPath(item.isDir ? QFileInfo(item.path).fileName() : item.path);
    info.setFileType(added.type);
    info.setCreateTime(item.isDir ? ItemTime::fromQDateTime(QDateTime::fromMSecsSinceEpoch(item.modifiedMs))
                                  : added.modified);
    info.setFileSize(item.isDir ? 0 : added.size);
    info.setPicSize(added.picW, added.picH);
    info.setThumbnail(added.thumbnail);
    info.setVideoDurationMs(added.durationMs);
    insertRow(vault->persistence()->database(), info, vault->key());
}

QCoro::Task<void> AddRun::keepOrRemoveOriginal(int index, AddedFile added) {
    const QString item = _entryPath[index];
    const QString source = _plan[index].path;
    const AesKey key = vault->key();
    auto check = [item, source, key, added] {
        bool mismatch = false;
        const bool removed = removeOriginalAfterCheck(item, *key, source, added, mismatch);
        return removed ? 0 : mismatch ? 1 : 2;
    };
    auto checking = runOnWorker(addPool(), std::move(check));
    const int kept = co_await checking;
    if (kept != 0)
        _result.notRemoved.append(
            {_plan[index].name, kept == 1 ? S::add_kept_mismatch() : S::add_kept_not_deleted()});
}

QCoro::Task<void> AddRun::finishOldest() {
    Running oldest = _running.front();
    _progress.name = _plan[oldest.index].name;
    auto outcome = co_await oldest.job;
    _running.pop_front();
    AddedFile added;
    try {
        added = outcome.take();
    } catch (const std::exception&) {
        added.problem = SourceProblem::writeFailed;
    }
    const int index = oldest.index;
    if (added.stopped) {
        _status[index] = Status::notAdded;
        ++_progress.filesDone;
    } else if (added.problem != SourceProblem::none) {
        fail(index, added.problem);
    } else {
        try {
            recordRow(index, added);
            _status[index] = Status::added;
            ++_result.added;
            ++_progress.filesDone;
        } catch (const std::exception&) {
            removeEntry(_entryPath[index]);
            fail(index, SourceProblem::writeFailed);
        }
        if (_status[index] == Status::added && removeOriginals && !_plan[index].isDir) {
            auto keeping = keepOrRemoveOriginal(index, added);
            co_await keeping;
        }
    }
    report();
}

QCoro::Task<AddResult> AddRun::execute() {
    auto planning = runOnWorker(addPool(), [sources = sources] { return planAddSources(sources); });
    _plan = co_await planning;
    _status = QList<Status>(_plan.size(), Status::waiting);
    _entryPath = QStringList(_plan.size(), QString());
    _positions.emplace(vault->persistence()->database());
    _progress.filesTotal = int(_plan.size());
    for (const AddSourceItem& item : std::as_const(_plan))
        if (!item.isDir && item.problem == SourceProblem::none) _progress.bytesTotal += item.size;

    // Workers wake this thread to report bytes; a wake-up after the run is dropped.
    std::weak_ptr<AddRun> self = weak_from_this();
    _signals->wake = [self] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (const auto run = self.lock()) run->report();
        }, Qt::QueuedConnection);
    };
    report();

    for (int i = 0; i < _plan.size(); ++i) {
        const AddSourceItem& item = _plan[i];
        if (item.parent >= 0) {
            // Its folder's entry and row come first.
            while (_status[item.parent] == Status::started) {
                auto finishing = finishOldest();
                co_await finishing;
            }
            if (_status[item.parent] != Status::added) {
                // Below a folder that was not added: the folder is named, not each item.
                _status[i] = Status::notAdded;
                ++_progress.filesDone;
                continue;
            }
        }
        if (item.problem != SourceProblem::none) {
            fail(i, item.problem);
            continue;
        }
        if (stopAsked()) {
            _result.cancelled = true;
            break;
        }
        start(i, item.parent < 0 ? intoFolder : _entryPath[item.parent]);
        while (windowFull()) {
            auto finishing = finishOldest();
            co_await finishing;
        }
    }
    while (!_running.empty()) {
        auto finishing = finishOldest();
        co_await finishing;
    }
    if (_signals->stop.load()) _result.cancelled = true;

    // The new entries' folders, each synced once rather than once per item.
    QStringList placed;
    for (qsizetype i = 0; i < _plan.size(); ++i)
        if (_status[i] == Status::added) placed << _entryPath[i];
    auto syncing = runOnWorker(addPool(), [placed] {
        syncFoldersOf(placed);
        return true;
    });
    co_await syncing;

    if (removeOriginals) {
        // Added folders whose files all went are removed, deepest first.
        QStringList emptied;
        for (qsizetype i = _plan.size() - 1; i >= 0; --i)
            if (_plan[i].isDir && _status[i] == Status::added) emptied << _plan[i].path;
        auto removing = runOnWorker(addPool(), [emptied] {
            for (const QString& folder : emptied) QDir().rmdir(folder);
            return true;
        });
        co_await removing;
    }
    _signals->wake = nullptr;
    std::stable_sort(_failed.begin(), _failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, failure] : std::as_const(_failed)) _result.failed.append(failure);
    co_return _result;
}

} // namespace

QString addSummary(const AddResult& result) {
    QString text = result.cancelled ? S::add_summary_stopped(result.added) : S::add_summary(result.added);
    if (!result.failed.isEmpty()) text += S::add_summary_failed(int(result.failed.size()), joined(result.failed));
    if (!result.notRemoved.isEmpty())
        text += S::add_summary_kept(int(result.notRemoved.size()), joined(result.notRemoved));
    return text;
}

std::optional<QString> addRefusal(const OpenVault& vault) {
    const std::shared_ptr<Persistence>& db = vault.persistence();
    if (vault.closed() || vault.readOnly() || vault.dataDir().isEmpty() || !db || !db->opened() || !vault.key())
        return S::add_refused_not_here();
    // New files are always version 2 under the data key: a vault still on its
    // password's key, or half-way through moving to its data key, is upgraded first.
    if (!vault.key()->isDataKey() || db->loadCfgValue(QStringLiteral("upgrade")).has_value())
        return S::add_refused_upgrade();
    return std::nullopt;
}

QCoro::Task<AddResult> AddToVault::run() {
    checkCanAdd(*vault, intoFolder);
    auto state = std::make_shared<AddRun>();
    state->vault = vault;
    state->intoFolder = intoFolder;
    state->sources = sources;
    state->removeOriginals = removeOriginals;
    state->onProgress = onProgress;
    state->shouldContinue = shouldContinue;
    auto running = state->execute();
    co_return co_await running;
}

QCoro::Task<QString> createVaultFolder(std::shared_ptr<OpenVault> vault, QString parentFolder, QString name) {
    checkCanAdd(*vault, parentFolder);
    if (name.trimmed().isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        throw OmbrelError(S::add_folder_bad_name());
    Database& db = vault->persistence()->database();
    const QString id = unusedFileId(db);
    const QString target = parentFolder + u'/' + id;
    auto making = runOnWorker(addPool(), [target] {
        AddedFile made = makeFolderEntry(target);
        syncFolder(QFileInfo(target).absolutePath());
        return made;
    });
    const AddedFile made = co_await making;
    if (made.problem != SourceProblem::none)
        throw FileSystemError(S::add_failed_write(), target);
    if (vault->closed()) co_return target;
    EncFileInfo info;
    info.fileID = id;
    info.parentDir = folderIdOf(parentFolder);
    info.inDirIdx = Positions(vault->persistence()->database()).take(info.parentDir);
    info.setOrigPath(name);
    info.setFileType(FileType::dir);
    info.setCreateTime(ItemTime::fromQDateTime(QDateTime::currentDateTime()));
    try {
        insertRow(vault->persistence()->database(), info, vault->key());
    } catch (...) {
        removeEntry(target);
        throw;
    }
    co_return target;
}

void removeAddLeftovers(const QString& vaultPath) {
    const QStringList leftovers = QDir(vaultPath).entryList({QStringLiteral("*") + kTmpSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers) QFile::remove(vaultPath + u'/' + name);
}

} // namespace ombrel
