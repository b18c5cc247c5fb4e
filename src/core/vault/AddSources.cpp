// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/AddSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace ombrel {

namespace {

// Expands chosen files and folders into one flat list, where a folder comes before its contents
// and an entry refers to its folder by index. A chosen path is followed if it is a link; inside a
// folder, raw names are listed, examined, sorted and then added, descending into subfolders on the
// way. An entry that cannot be added stays in the list with its problem set.
struct Listed {
    QString name;
    QByteArray rawName;
    bool valid = true; // the name is valid UTF-8
};

// The raw entry names of a folder: a name that is not valid UTF-8 must be seen as it
// is, which QDir's listing (decoding every name) cannot show.
std::optional<QList<Listed>> listRaw(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return std::nullopt;
    QList<Listed> entries;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..") continue;
        // A new decoder for each name, so that an error in one does not mark the next. Stateless
        // makes a sequence cut off at the end of the name count as an error.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        Listed entry;
        entry.rawName = raw;
        entry.name = decoder.decode(raw);
        entry.valid = !decoder.hasError();
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}

// File-manager order: runs of digits compare as numbers ("Day 2" before "Day 10"),
// the rest without regard to case, then as the names' own text.
bool naturalLess(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Leading zeros do not count; a longer run of significant digits is larger.
            QStringView x = QStringView(a).sliced(i, ei - i), y = QStringView(b).sliced(j, ej - j);
            while (x.size() > 1 && x.front() == u'0') x = x.sliced(1);
            while (y.size() > 1 && y.front() == u'0') y = y.sliced(1);
            // "007" and "10" are by now "7" and "10", so 1 digit against 2 decides. Runs are never
            // converted to integers, so a long one cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size();
            if (const int c = x.compare(y); c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y) return x < y;
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
    // Both names ended together. Names differing only in case or leading zeros still get a fixed
    // order: "Day 02" before "Day 2".
    return a < b;
}

SourceProblem problemOf(int error) {
    return error == ENOENT || error == ENOTDIR ? SourceProblem::gone : SourceProblem::unreadable;
}

class Planner {
public:
    QList<AddSourceItem> items;

    void addChosen(const QString& source) {
        AddSourceItem item;
        // Cleaning drops a trailing slash; without that the name of "/data/trip/" would be empty,
        // and the names of its contents begin with it.
        item.path = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
        item.name = QFileInfo(item.path).fileName();
        struct stat st {};
        if (::stat(QFile::encodeName(item.path).constData(), &st) != 0) {
            // A name decoded with replacement characters names no file on disk.
            item.problem = item.path.contains(QChar::ReplacementCharacter) ? SourceProblem::badName
                                                                            : problemOf(errno);
            items.append(item);
            return;
        }
        add(item, st, -1);
    }

private:
    void add(AddSourceItem item, const struct stat& st, int parent) {
        item.parent = parent;
        item.modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        if (S_ISDIR(st.st_mode)) {
            item.isDir = true;
            // Appended before its contents, so that its index is known when they are given it as
            // parent.
            items.append(item);
            addTree(int(items.size()) - 1);
            return;
        }
        if (!S_ISREG(st.st_mode))
            item.problem = SourceProblem::notAFile;
        else if (st.st_size == 0)
            item.problem = SourceProblem::empty;
        item.size = st.st_size;
        items.append(item);
    }

    void addTree(int folder) {
        // Copies, not references: adding the contents grows the list, which may move its elements.
        // For the same reason the folder is passed as an index.
        const QString folderPath = items[folder].path;
        const QString folderName = items[folder].name;
        std::optional<QList<Listed>> listed = listRaw(folderPath);
        if (!listed) {
            items[folder].problem = problemOf(errno);
            return;
        }
        struct Entry {
            Listed listed;
            struct stat st {};
            // 0 when the entry was examined, an errno value when that failed, -1 for a link to a
            // folder; errno values are positive, so -1 cannot clash.
            int error = 0;
            bool isDir = false;
        };
        QList<Entry> entries;
        for (Listed& l : *listed) {
            Entry e{std::move(l), {}, 0, false};
            // Built from the raw bytes, since a name that is not valid UTF-8 would not survive
            // decoding and encoding.
            const QByteArray raw = QFile::encodeName(folderPath) + '/' + e.listed.rawName;
            struct stat link {};
            if (::lstat(raw.constData(), &link) != 0) {
                e.error = errno;
            } else if (S_ISLNK(link.st_mode)) {
                if (::stat(raw.constData(), &e.st) != 0) e.error = errno;
            } else {
                e.st = link;
            }
            // Only real folders are descended into, so a link pointing back to a folder above
            // cannot make the recursion endless.
            e.isDir = e.error == 0 && S_ISDIR(e.st.st_mode) && !S_ISLNK(link.st_mode);
            // A link to a folder is listed with the files and refused.
            if (e.error == 0 && S_ISDIR(e.st.st_mode) && S_ISLNK(link.st_mode)) e.error = -1;
            entries.append(std::move(e));
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            if (a.isDir != b.isDir) return a.isDir;
            return naturalLess(a.listed.name, b.listed.name);
        });
        for (const Entry& e : entries) {
            AddSourceItem item;
            item.path = folderPath + u'/' + e.listed.name;
            item.name = folderName + u'/' + e.listed.name;
            item.parent = folder;
            // Tested first: the path above holds the decoded name, which does not lead to the
            // entry on disk, so not even a folder of such a name is entered.
            if (!e.listed.valid) {
                item.problem = SourceProblem::badName;
            } else if (e.error == -1) {
                item.problem = SourceProblem::folderLink;
            } else if (e.error != 0) {
                item.problem = problemOf(e.error);
            } else {
                add(item, e.st, folder);
                continue;
            }
            items.append(item);
        }
    }
};

} // namespace

// Choices keep their given order and are not merged: a file chosen both by itself and through its
// folder appears twice.
QList<AddSourceItem> planAddSources(const QStringList& sources) {
    Planner planner;
    for (const QString& source : sources) planner.addChosen(source);
    return planner.items;
}

} // namespace ombrel
