// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MemoryPhoneNamespace.h"
#include "TempDir.h"
#include "core/phone/GioPhoneNamespace.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace ombrel::test {

// Lays out devices, folders and files in one kind of namespace. Handles name the items
// for the test; ids are what the namespace hands out.
class PhoneLayout {
public:
    // makeLayout() hands out the layouts as pointers to this base, so deleting one has to reach
    // the derived destructor and its temporary folder.
    virtual ~PhoneLayout() = default;
    virtual QString device(const QString& name) = 0;
    virtual QString folder(const QString& parent, const QString& name) = 0;
    virtual QString file(const QString& parent, const QString& name, const QByteArray& bytes) = 0;
    // Turns a handle into the id the namespace uses for the same item; the two are not
    // interchangeable.
    virtual QString id(const QString& handle) const = 0;
    virtual std::shared_ptr<PhoneNamespace> ns() = 0;

    // Creates the folders one inside the other and returns the handle of the last. parent is taken
    // by value because it moves down with each step; with no names it comes back unchanged.
    QString path(QString parent, const QStringList& names) {
        for (const QString& n : names)
            parent = folder(parent, n);
        return parent;
    }
    // The data-folder chain below a storage; returns "encrypted_data".
    QString dataFolder(const QString& storage) {
        return path(storage, {QStringLiteral("com.tavmerk"), QStringLiteral("ombrel"),
                              QStringLiteral("encrypted_data")});
    }
    // A vault pair: a folder and its database side by side.
    void vault(const QString& parent, const QString& name) {
        folder(parent, name);
        // The content carries the vault's name, so a test can tell which database it has read:
        // "Work" gives a folder "Work" and a file "Work.db" holding "db of Work".
        file(parent, name + QStringLiteral(".db"), "db of " + name.toUtf8());
    }
};

class MemoryLayout final : public PhoneLayout {
public:
    QString device(const QString& name) override {
        return handle(mem->addFolder(MemoryPhoneNamespace::thisPc, name));
    }
    QString folder(const QString& parent, const QString& name) override {
        // A handle is the node number in decimal, as handle() writes it. toInt() gives 0 for
        // anything else, so pass only handles that came from this layout.
        return handle(mem->addFolder(parent.toInt(), name));
    }
    QString file(const QString& parent, const QString& name, const QByteArray& bytes) override {
        return handle(mem->addFile(parent.toInt(), name, bytes));
    }
    QString id(const QString& handle) const override { return mem->idOf(handle.toInt()); }
    std::shared_ptr<PhoneNamespace> ns() override { return mem; }

    static QString handle(MemoryPhoneNamespace::Node n) { return QString::number(n); }
    // Shared with the callers of ns(), so the namespace may outlive the layout.
    std::shared_ptr<MemoryPhoneNamespace> mem = std::make_shared<MemoryPhoneNamespace>();
};

// Real folders and files; the namespace reads them with GIO over file://.
class FolderLayout final : public PhoneLayout {
public:
    // A device is simply a folder at the top of the temporary directory, which is the root given
    // to the namespace in ns().
    QString device(const QString& name) override { return folder(temp.path(), name); }
    QString folder(const QString& parent, const QString& name) override {
        const QString p = parent + QLatin1Char('/') + name;
        QDir().mkpath(p);
        return p;
    }
    QString file(const QString& parent, const QString& name, const QByteArray& bytes) override {
        return writeFile(parent + QLatin1Char('/') + name, bytes);
    }
    QString id(const QString& handle) const override {
        return QString::fromLatin1(QUrl::fromLocalFile(handle).toEncoded().toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    std::shared_ptr<PhoneNamespace> ns() override {
        // Made on the first call and kept, so every caller gets the same namespace.
        if (!_ns) _ns = GioPhoneNamespace::folder(temp.path());
        return _ns;
    }

    // Removes the folders and files when the layout is destroyed, so keep the layout for as long
    // as the namespace is read.
    QTemporaryDir temp;

private:
    std::shared_ptr<PhoneNamespace> _ns;
};

inline std::unique_ptr<PhoneLayout> makeLayout(const std::string& kind) {
    // Any kind other than "memory" gives real folders.
    if (kind == "memory") return std::make_unique<MemoryLayout>();
    return std::make_unique<FolderLayout>();
}

} // namespace ombrel::test
