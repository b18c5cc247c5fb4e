#include "store/CurDirFileInfo.h"

#include <compare>
#include <cstdlib>

namespace ombrel {

namespace {
template <class T> int sign(const T& a, const T& b) {
    const auto order = a <=> b;
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
} // namespace

int CurDirFileInfo::cmp(const CurDirFileInfo& a, const CurDirFileInfo& b, int sortingMode) {
    const EncFileInfo& x = *a.info;
    const EncFileInfo& y = *b.info;
    const bool xEmpty = x.fileID.isEmpty(), yEmpty = y.fileID.isEmpty();
    if (xEmpty || yEmpty) return xEmpty == yEmpty ? 0 : xEmpty ? -1 : 1;
    int c;
    switch (std::llabs(qint64(sortingMode))) {
    case 1:
        c = ItemTime::compare(x.createTime(), y.createTime());
        break;
    case 2:
        c = sign(x.fileSize(), y.fileSize());
        break;
    case 3:
        c = sign(int(x.fileType()), int(y.fileType()));
        break;
    case 4:
        c = sign(QString::compare(x.origPath(), y.origPath(), Qt::CaseSensitive), 0);
        break;
    default:
        return 0;
    }
    return sortingMode >= 0 ? c : -c;
}

void ItemSelection::insert(const CurDirEntry& entry) {
    if (!_byPath.contains(entry->path)) _order.append(entry->path);
    _byPath.insert(entry->path, entry);
}

void ItemSelection::remove(const QString& path) {
    if (_byPath.remove(path)) _order.removeOne(path);
}

void ItemSelection::clear() {
    _order.clear();
    _byPath.clear();
}

QList<CurDirEntry> ItemSelection::values() const {
    QList<CurDirEntry> entries;
    entries.reserve(_order.size());
    for (const QString& path : _order)
        entries.append(_byPath.value(path));
    return entries;
}

} // namespace ombrel
