// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/PhoneNamespace.h"

#include <QString>

#include <chrono>
#include <memory>

namespace ombrel {

// The namespace read with GIO below one root location: the root's children are the
// devices, their children the storages. Over "mtp://" these are the phones the desktop's
// gvfs knows; over a local folder, its sub-folders stand for devices. Item ids are the
// base64url form (no "=") of the item's location; the root keeps the This PC id.
// Children come sorted by name, so every listing of one folder has the same order.
// Each blocking call has a deadline (kGioCallLimit unless set): a device that stops
// answering fails the call with kShellTimedOut instead of holding the phone worker.
class GioPhoneNamespace final : public PhoneNamespace {
public:
    // rootUri: "mtp://" or a "file://" location.
    explicit GioPhoneNamespace(const QString& rootUri);
    ~GioPhoneNamespace() override;

    // The phones attached over MTP.
    static std::shared_ptr<PhoneNamespace> mtp();
    // A local folder whose sub-folders stand for devices.
    static std::shared_ptr<PhoneNamespace> folder(const QString& path);

    // The longest a single blocking call may take from now on.
    void setCallLimit(std::chrono::milliseconds limit);

    HResult locate(const QString& id) override;
    HResult children(const QString& id, QList<ShellEntry>& out) override;
    HResult displayName(const QString& id, ShellNameForm form, QString& out) override;
    HResult parent(const QString& id, QString& out) override;
    HResult openStream(const QString& id, std::unique_ptr<PhoneStream>& out) override;

private:
    struct Root;
    std::unique_ptr<Root> _root;
};

} // namespace ombrel
