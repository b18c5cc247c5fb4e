// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/PhoneNamespace.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <vector>

namespace ombrel::test {

// A namespace held in memory, for tests that need what no real phone gives on demand:
// busy results, failures of one item, exact call counts. Node 0 is This PC; children keep
// the order they were added in. Safe to use from the phone worker and the test thread.
class MemoryPhoneNamespace final : public PhoneNamespace {
public:
    using Node = int;
    static constexpr Node thisPc = 0;

    MemoryPhoneNamespace();

    Node addFolder(Node parent, const QString& name, bool fileSystem = false);
    Node addFile(Node parent, const QString& name, QByteArray bytes);
    // A chain of folders below parent; returns the last.
    Node addPath(Node parent, const QStringList& names);
    QString idOf(Node node) const;

    // Listing this folder fails with code.
    void failChildren(Node node, HResult code);
    // The next `times` opens of this file, and the first `times` reads of each chunk's
    // first read call, answer kShellBusy.
    void busyOnOpen(Node node, int times);
    void busyOnRead(Node node, int times);
    // Each of the next opens of this file reads the next of these contents, as a file
    // the phone is rewriting; the last one stays.
    void contentsOnOpen(Node node, QList<QByteArray> contents);
    // At most this many bytes per read call (0: as many as asked).
    void limitReadCalls(Node node, quint32 bytes);
    // The device goes away: from now on every call on this item or below it, open
    // streams included, fails with code.
    void unplug(Node node, HResult code);
    // The device goes away in the middle of reading this file: a read call that would
    // pass `bytes` fails with code, and so does everything below the file's device after.
    void unplugWhileReading(Node file, qint64 bytes, HResult code);

    int childrenCalls(Node node) const;
    int readCalls(Node node) const;
    int opens(Node node) const;

    HResult locate(const QString& id) override;
    HResult children(const QString& id, QList<ShellEntry>& out) override;
    HResult displayName(const QString& id, ShellNameForm form, QString& out) override;
    HResult parent(const QString& id, QString& out) override;
    HResult openStream(const QString& id, std::unique_ptr<PhoneStream>& out) override;

private:
    struct Item {
        QString name;
        Node parent = -1;
        bool folder = false;
        bool fileSystem = false;
        QByteArray bytes;
        QList<QByteArray> nextContents;
        std::vector<Node> children;
        HResult childrenFailure = 0;
        int busyOpens = 0;
        int busyReadsPerChunk = 0;
        quint32 readLimit = 0;
        HResult gone = 0;
        qint64 goneAt = -1;
        HResult goneAtCode = 0;
        int childrenCalls = 0;
        int readCalls = 0;
        int opens = 0;
    };
    class Stream;

    Node nodeOf(const QString& id) const;
    // The code of the unplugged item at or above node; 0 while all are there.
    HResult goneCode(Node node) const;
    Node add(Node parent, Item item);

    mutable QMutex _lock;
    std::vector<Item> _items;
};

} // namespace ombrel::test
