// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/ShellError.h"

#include <QList>
#include <QString>

#include <memory>

namespace ombrel {

// The id of the root of the namespace, the folder whose children are the attached devices.
inline const QString kThisPcId = QStringLiteral("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");

// One child returned by a listing.
struct ShellEntry {
    QString name; // shown to users
    QString id;   // item id of the child, valid while the device stays attached
    bool isFolder = false;
    bool isFileSystem = false;

    bool operator==(const ShellEntry&) const = default;
};

// The two name forms of an item.
enum class ShellNameForm {
    normalDisplay,          // the name shown to users
    desktopAbsoluteParsing, // the absolute parsing name ("::{...}" for the root)
};

// An open file of the namespace, read front to back.
class PhoneStream {
public:
    virtual ~PhoneStream() = default;
    // The file size in bytes.
    virtual HResult size(quint64& out) = 0;
    // Reads up to n bytes; got = 0 at the end. May fail with kShellBusy while the device is busy.
    virtual HResult read(char* into, quint32 n, quint32& got) = 0;
};

// The tree of attached devices: the root, the devices below it, their storages below
// them and the files below those. Every call blocks, so every call is made on the phone
// worker, never on the UI thread. Results are codes in the HRESULT form.
class PhoneNamespace {
public:
    virtual ~PhoneNamespace() = default;

    // Whether the id names an item of this namespace (its form, not whether it still exists).
    virtual HResult locate(const QString& id) = 0;
    // The children of a folder, in the namespace's order.
    virtual HResult children(const QString& id, QList<ShellEntry>& out) = 0;
    virtual HResult displayName(const QString& id, ShellNameForm form, QString& out) = 0;
    // The item above; fails at the root.
    virtual HResult parent(const QString& id, QString& out) = 0;
    // Opens a file for reading; may fail with kShellBusy while the device is busy.
    virtual HResult openStream(const QString& id, std::unique_ptr<PhoneStream>& out) = 0;
};

} // namespace ombrel
