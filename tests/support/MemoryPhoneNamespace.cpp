// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryPhoneNamespace.h"

#include <QMutexLocker>

#include <algorithm>

namespace ombrel::test {

// Keeps a tree of items in one vector and answers shell-style calls on it with results a test has
// planned: busy, failed or gone. A node is an index into the vector; idOf and nodeOf turn it into
// the id callers pass and back. Tests build the tree and set faults on its items, and children,
// openStream and Stream::read look at them on each call. A stream refers back to the namespace, so
// it must not outlive it and it sees later changes to its item. One non-recursive lock guards the
// items; goneCode and nodeOf expect the caller to hold it.
class MemoryPhoneNamespace::Stream final : public PhoneStream {
public:
    Stream(MemoryPhoneNamespace& ns, Node node) : _ns(ns), _node(node) {}

    HResult size(quint64& out) override {
        const QMutexLocker locker(&_ns._lock);
        if (const HResult gone = _ns.goneCode(_node)) return gone;
        out = quint64(_ns._items[_node].bytes.size());
        return kShellOk;
    }

    HResult read(char* into, quint32 n, quint32& got) override {
        const QMutexLocker locker(&_ns._lock);
        Item& item = _ns._items[_node];
        // Counted before the checks, so busy and failed calls count too.
        ++item.readCalls;
        if (const HResult gone = _ns.goneCode(_node)) return gone;
        // The bytes asked for decide, not those the file still has: with goneAt 100 and _at 64, a
        // read of 36 passes and a read of 64 fails. A goneAt of -1 turns this off.
        if (item.goneAt >= 0 && _at + n > item.goneAt) {
            // Everything from the file's device down goes with it.
            Node device = _node;
            // Stops at the item directly below This PC. For This PC / phone / DCIM / a.jpg that is
            // the phone, so marking it makes goneCode fail for its whole subtree.
            while (_ns._items[device].parent > thisPc)
                device = _ns._items[device].parent;
            _ns._items[device].gone = item.goneAtCode;
            return item.goneAtCode;
        }
        // Busy results come at the start of each chunk (a 1 MiB boundary).
        const bool chunkStart = _at % (1024 * 1024) == 0;
        // With two busy reads per chunk, the first call loads 2 and both it and the second answer
        // busy; the third finds 0 and reads. _at stays put meanwhile, so the calls still count as
        // the chunk's start. A read that crosses a boundary without stopping on it meets no busy
        // result there.
        if (chunkStart && _busyLeft < 0) _busyLeft = item.busyReadsPerChunk;
        if (chunkStart && _busyLeft > 0) {
            --_busyLeft;
            return kShellBusy;
        }
        // Back to -1, so that the next chunk start loads the count again.
        _busyLeft = -1;
        const qint64 left = item.bytes.size() - _at;
        // The smallest of the bytes left, the bytes asked for and the limit, if one is set. At the
        // end of the file this is 0 bytes with kShellOk.
        got = quint32(std::min<qint64>(left, item.readLimit ? std::min(n, item.readLimit) : n));
        std::copy_n(item.bytes.constData() + _at, got, into);
        _at += got;
        return kShellOk;
    }

private:
    MemoryPhoneNamespace& _ns;
    // An index rather than a reference to the Item, because adding items can move the vector's
    // storage.
    Node _node;
    qint64 _at = 0;
    int _busyLeft = -1; // busy results still due at this chunk start; -1 before the chunk starts
};

// This PC must be the first item so that its index equals thisPc. Its parent stays -1, which ends
// the walk in goneCode.
MemoryPhoneNamespace::MemoryPhoneNamespace() {
    Item pc;
    pc.name = QStringLiteral("This PC");
    pc.folder = true;
    _items.push_back(pc);
}

MemoryPhoneNamespace::Node MemoryPhoneNamespace::add(Node parent, Item item) {
    const QMutexLocker locker(&_lock);
    item.parent = parent;
    _items.push_back(std::move(item));
    const Node node = Node(_items.size() - 1);
    // The parent is looked up after the push_back, which may have moved every item.
    _items[parent].children.push_back(node);
    return node;
}

MemoryPhoneNamespace::Node MemoryPhoneNamespace::addFolder(Node parent, const QString& name,
                                                           bool fileSystem) {
    Item item;
    item.name = name;
    item.folder = true;
    item.fileSystem = fileSystem;
    return add(parent, std::move(item));
}

MemoryPhoneNamespace::Node MemoryPhoneNamespace::addFile(Node parent, const QString& name,
                                                         QByteArray bytes) {
    Item item;
    item.name = name;
    item.bytes = std::move(bytes);
    return add(parent, std::move(item));
}

// Each new folder becomes the parent of the next; an empty list returns the parent given. The lock
// is taken inside add, once per folder, so it must not be held here.
MemoryPhoneNamespace::Node MemoryPhoneNamespace::addPath(Node parent, const QStringList& names) {
    for (const QString& name : names)
        parent = addFolder(parent, name);
    return parent;
}

QString MemoryPhoneNamespace::idOf(Node node) const {
    if (node == thisPc) return kThisPcId;
    // Node 5 becomes "node:5" and then "bm9kZTo1".
    return QString::fromLatin1(
        QByteArray("node:" + QByteArray::number(node))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

MemoryPhoneNamespace::Node MemoryPhoneNamespace::nodeOf(const QString& id) const {
    if (id == kThisPcId) return thisPc;
    const QByteArray raw = QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding);
    if (!raw.startsWith("node:")) return -1;
    bool ok = false;
    const int n = raw.mid(5).toInt(&ok);
    // Only indexes of existing items pass. 0 is refused because This PC has an id of its own.
    return ok && n > 0 && n < int(_items.size()) ? n : -1;
}

void MemoryPhoneNamespace::failChildren(Node node, HResult code) {
    const QMutexLocker locker(&_lock);
    _items[node].childrenFailure = code;
}
void MemoryPhoneNamespace::busyOnOpen(Node node, int times) {
    const QMutexLocker locker(&_lock);
    _items[node].busyOpens = times;
}
void MemoryPhoneNamespace::busyOnRead(Node node, int times) {
    const QMutexLocker locker(&_lock);
    _items[node].busyReadsPerChunk = times;
}
void MemoryPhoneNamespace::contentsOnOpen(Node node, QList<QByteArray> contents) {
    const QMutexLocker locker(&_lock);
    // Nothing changes yet: openStream takes one entry per successful open.
    _items[node].nextContents = std::move(contents);
}
void MemoryPhoneNamespace::limitReadCalls(Node node, quint32 bytes) {
    const QMutexLocker locker(&_lock);
    _items[node].readLimit = bytes;
}
int MemoryPhoneNamespace::childrenCalls(Node node) const {
    const QMutexLocker locker(&_lock);
    return _items[node].childrenCalls;
}
int MemoryPhoneNamespace::readCalls(Node node) const {
    const QMutexLocker locker(&_lock);
    return _items[node].readCalls;
}
int MemoryPhoneNamespace::opens(Node node) const {
    const QMutexLocker locker(&_lock);
    return _items[node].opens;
}

void MemoryPhoneNamespace::unplug(Node node, HResult code) {
    const QMutexLocker locker(&_lock);
    // The code must not be 0, which stands for an item that is present.
    _items[node].gone = code;
}

void MemoryPhoneNamespace::unplugWhileReading(Node file, qint64 bytes, HResult code) {
    const QMutexLocker locker(&_lock);
    // Only arms the failure; Stream::read sets it off.
    _items[file].goneAt = bytes;
    _items[file].goneAtCode = code;
}

HResult MemoryPhoneNamespace::goneCode(Node node) const {
    // Starts at the node itself, so the nearest unplugged item gives the code.
    for (; node >= 0; node = _items[node].parent)
        if (_items[node].gone) return _items[node].gone;
    return 0;
}

HResult MemoryPhoneNamespace::locate(const QString& id) {
    const QMutexLocker locker(&_lock);
    return nodeOf(id) < 0 ? kShellInvalidArg : kShellOk;
}

HResult MemoryPhoneNamespace::children(const QString& id, QList<ShellEntry>& out) {
    const QMutexLocker locker(&_lock);
    const Node node = nodeOf(id);
    if (node < 0) return kShellInvalidArg;
    Item& item = _items[node];
    ++item.childrenCalls;
    // An unplugged device comes before a planned failure, and that before the folder check. out is
    // cleared only after all three, so a failed call leaves it as it was.
    if (const HResult gone = goneCode(node)) return gone;
    if (item.childrenFailure) return item.childrenFailure;
    if (!item.folder) return kShellNotFolder;
    out.clear();
    for (const Node c : item.children)
        out.append(ShellEntry{_items[c].name, idOf(c), _items[c].folder, _items[c].fileSystem});
    return kShellOk;
}

HResult MemoryPhoneNamespace::displayName(const QString& id, ShellNameForm form, QString& out) {
    const QMutexLocker locker(&_lock);
    const Node node = nodeOf(id);
    if (node < 0) return kShellInvalidArg;
    out = form == ShellNameForm::normalDisplay
              ? _items[node].name
              : (node == thisPc ? kThisPcId : QStringLiteral("mem:") + id);
    return kShellOk;
}

HResult MemoryPhoneNamespace::parent(const QString& id, QString& out) {
    const QMutexLocker locker(&_lock);
    const Node node = nodeOf(id);
    // Covers both an unknown id (-1) and This PC, which has no parent.
    if (node <= thisPc) return kShellFail;
    out = idOf(_items[node].parent);
    return kShellOk;
}

HResult MemoryPhoneNamespace::openStream(const QString& id, std::unique_ptr<PhoneStream>& out) {
    const QMutexLocker locker(&_lock);
    const Node node = nodeOf(id);
    if (node < 0) return kShellInvalidArg;
    Item& item = _items[node];
    ++item.opens;
    if (const HResult gone = goneCode(node)) return gone;
    if (item.folder) return kShellAccessDenied;
    // Busy answers come before the contents are changed, so a busy open uses up none of them.
    if (item.busyOpens > 0) {
        --item.busyOpens;
        return kShellBusy;
    }
    // The item keeps the new bytes: with A and B queued, the first open reads A, the second and
    // later ones B. A stream still open on the file reads the new bytes as well.
    if (!item.nextContents.isEmpty()) item.bytes = item.nextContents.takeFirst();
    out = std::make_unique<Stream>(*this, node);
    return kShellOk;
}

} // namespace ombrel::test
