// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/GioPhoneNamespace.h"

#include "core/phone/GioDeadline.h"
#include "core/phone/GioErrors.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <utility>

namespace ombrel {

namespace {

// Owns one GObject reference.
template <class T> struct Ref {
    // Null when nothing is held. The constructor takes over the caller's reference without adding
    // one, so a borrowed pointer needs g_object_ref first, as fileOf does for the root.
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* t) : p(t) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // The source is left null, so only one of the two destructors gives the reference back.
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (p) g_object_unref(p);
        p = std::exchange(o.p, nullptr);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    T* get() const { return p; }
};

// Encodes the location so that fileOf can decode it again. The text "file", for example, becomes
// "ZmlsZQ", with the two trailing "=" left off.
QString idOfUri(const char* uri) {
    return QString::fromLatin1(
        QByteArray(uri).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Takes ownership of text that GLib allocated: it is copied, then freed. Text that still belongs
// to a GObject, such as a display name inside a GFileInfo, must not be passed here.
QString takeUtf8(char* text) {
    QString s = QString::fromUtf8(text);
    g_free(text);
    return s;
}

class GioStream final : public PhoneStream {
public:
    // The limit is copied when the file is opened, so a later setCallLimit does not reach a stream
    // that is already open.
    GioStream(Ref<GFileInputStream> in, std::chrono::milliseconds limit)
        : _in(std::move(in)), _limit(limit) {}

    HResult size(quint64& out) override {
        const GioDeadline deadline(_limit);
        GError* error = nullptr;
        Ref<GFileInfo> info(g_file_input_stream_query_info(
            _in.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, deadline.cancellable(), &error));
        if (!info.get()) return deadline.failure(error);
        out = quint64(g_file_info_get_size(info.get()));
        return kShellOk;
    }

    HResult read(char* into, quint32 n, quint32& got) override {
        const GioDeadline deadline(_limit);
        GError* error = nullptr;
        const gssize r =
            g_input_stream_read(G_INPUT_STREAM(_in.get()), into, n, deadline.cancellable(), &error);
        // A negative count is an error. Zero is the end of the file and passes on as got = 0 with
        // kShellOk.
        if (r < 0) return deadline.failure(error);
        // The count is at most n, so the narrower type holds it.
        got = quint32(r);
        return kShellOk;
    }

private:
    Ref<GFileInputStream> _in;
    const std::chrono::milliseconds _limit;
};

} // namespace

struct GioPhoneNamespace::Root {
    // Takes over the reference to f. The mtp flag is fixed here and selects the rules used by
    // fileOf, isRoot, children and parent.
    explicit Root(GFile* f) : file(f), mtp(g_file_has_uri_scheme(f, "mtp")) {}
    Ref<GFile> file;
    // Below "mtp://" every device is a mount of its own, which GIO does not see as
    // lying below the root: any mtp location belongs to the namespace.
    bool mtp;
    // Atomic, so the limit can be set on one thread while calls on another read it.
    std::atomic<std::chrono::milliseconds> callLimit{kGioCallLimit};

    std::chrono::milliseconds limit() const { return callLimit.load(); }

    // The item of an id, or null when the id is not of this namespace (a forged id
    // must not reach outside the root).
    Ref<GFile> fileOf(const QString& id) const {
        // The root's id is not base64 and has to be matched before decoding. The extra reference
        // is the one the returned Ref gives back.
        if (id == kThisPcId) return Ref<GFile>(G_FILE(g_object_ref(file.get())));
        const QByteArray uri = QByteArray::fromBase64(
            id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        // Empty covers both an empty id and one that fails to decode. A zero byte would end the C
        // string early, so the location opened would differ from the one decoded.
        if (uri.isEmpty() || uri.contains('\0')) return {};
        Ref<GFile> f(g_file_new_for_uri(uri.constData()));
        if (mtp ? !g_file_has_uri_scheme(f.get(), "mtp") : !g_file_has_prefix(f.get(), file.get()))
            return {};
        return f;
    }

    bool isRoot(GFile* f) const {
        if (g_file_equal(f, file.get())) return true;
        if (!mtp) return false;
        char* uri = g_file_get_uri(f);
        const bool top = QByteArray(uri) == "mtp:///";
        g_free(uri);
        return top;
    }

    // The MTP devices among the mounted volumes, for when "mtp://" lists none.
    QList<ShellEntry> mountedPhones() const {
        QList<ShellEntry> phones;
        GVolumeMonitor* monitor = g_volume_monitor_get();
        GList* mounts = g_volume_monitor_get_mounts(monitor);
        for (GList* m = mounts; m; m = m->next) {
            auto* mount = static_cast<GMount*>(m->data);
            Ref<GFile> top(g_mount_get_root(mount));
            if (g_file_has_uri_scheme(top.get(), "mtp")) {
                char* uri = g_file_get_uri(top.get());
                // Marked as a folder and not as part of the file system, which is what
                // findPhoneDataFolders requires of a device.
                phones.append(
                    ShellEntry{takeUtf8(g_mount_get_name(mount)), idOfUri(uri), true, false});
                g_free(uri);
            }
        }
        // The list and a reference to each mount belong to the caller, so both are released here.
        // The loop only borrows the mounts.
        g_list_free_full(mounts, g_object_unref);
        g_object_unref(monitor);
        return phones;
    }
};

GioPhoneNamespace::GioPhoneNamespace(const QString& rootUri)
    : _root(std::make_unique<Root>(g_file_new_for_uri(rootUri.toUtf8().constData()))) {}

GioPhoneNamespace::~GioPhoneNamespace() = default;

std::shared_ptr<PhoneNamespace> GioPhoneNamespace::mtp() {
    return std::make_shared<GioPhoneNamespace>(QStringLiteral("mtp://"));
}

std::shared_ptr<PhoneNamespace> GioPhoneNamespace::folder(const QString& path) {
    return std::make_shared<GioPhoneNamespace>(
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

void GioPhoneNamespace::setCallLimit(std::chrono::milliseconds limit) {
    _root->callLimit.store(limit);
}

// Decodes and checks the id without asking the device, so no deadline is needed.
HResult GioPhoneNamespace::locate(const QString& id) {
    return _root->fileOf(id).get() ? kShellOk : kShellInvalidArg;
}

HResult GioPhoneNamespace::children(const QString& id, QList<ShellEntry>& out) {
    const Ref<GFile> folder = _root->fileOf(id);
    if (!folder.get()) return kShellInvalidArg;
    GError* error = nullptr;
    Ref<GFileEnumerator> en;
    HResult failed = kShellOk;
    {
        // This deadline covers only the opening of the listing and ends with the block. The
        // enumerator is declared outside because the loop below still needs it.
        const GioDeadline deadline(_root->limit());
        en = Ref<GFileEnumerator>(g_file_enumerate_children(
            folder.get(),
            G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME
                                           "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
            G_FILE_QUERY_INFO_NONE, deadline.cancellable(), &error));
        if (!en.get()) failed = deadline.failure(error);
    }
    if (!en.get()) {
        if (_root->mtp && _root->isRoot(folder.get())) {
            // No MTP backend answers at all: the mounted phones are all there is.
            out = _root->mountedPhones();
            return kShellOk;
        }
        // Only a missing root counts as an empty list. A missing sub-folder, or another kind of
        // failure at the root, is returned as an error and leaves out untouched.
        if (failed == kShellNotFound && _root->isRoot(folder.get())) {
            // The folder that stands for the devices is gone: no phone is attached.
            out.clear();
            return kShellOk;
        }
        return failed;
    }
    QList<std::pair<QByteArray, ShellEntry>> found;
    for (;;) {
        GFileInfo* info = nullptr;
        GFile* child = nullptr;
        // Each step gets a fresh deadline, so a long folder may take longer in all than the limit,
        // as long as no single step does.
        const GioDeadline deadline(_root->limit());
        if (!g_file_enumerator_iterate(en.get(), &info, &child, deadline.cancellable(), &error))
            return deadline.failure(error);
        if (!info) break; // both belong to the enumerator
        const GFileType type = g_file_info_get_file_type(info);
        ShellEntry e;
        e.name = QString::fromUtf8(g_file_info_get_display_name(info));
        char* uri = g_file_get_uri(child);
        e.id = idOfUri(uri);
        g_free(uri);
        e.isFolder = type == G_FILE_TYPE_DIRECTORY || type == G_FILE_TYPE_MOUNTABLE;
        e.isFileSystem = false; // devices and everything on them, as the Shell shows MTP items
        found.append({QByteArray(g_file_info_get_name(info)), std::move(e)});
    }
    // Sorts by the bytes of the real name, not by the display name, so "B" comes before "a". The
    // caller's list is replaced only after the whole folder was read; a failure halfway leaves it
    // as it was.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& f : found)
        out.append(std::move(f.second));
    return kShellOk;
}

HResult GioPhoneNamespace::displayName(const QString& id, ShellNameForm form, QString& out) {
    const Ref<GFile> f = _root->fileOf(id);
    if (!f.get()) return kShellInvalidArg;
    const bool root = _root->isRoot(f.get());
    // The parsing form is answered without asking the device. Below the root it is the plain
    // location, not an id that fileOf accepts; for the root it is kThisPcId, which
    // detail::deviceName looks for.
    if (form == ShellNameForm::desktopAbsoluteParsing) {
        out = root ? kThisPcId : takeUtf8(g_file_get_uri(f.get()));
        return kShellOk;
    }
    if (root) {
        out = QStringLiteral("This PC");
        return kShellOk;
    }
    const GioDeadline deadline(_root->limit());
    GError* error = nullptr;
    Ref<GFileInfo> info(g_file_query_info(f.get(), G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                          G_FILE_QUERY_INFO_NONE, deadline.cancellable(), &error));
    if (!info.get()) return deadline.failure(error);
    out = QString::fromUtf8(g_file_info_get_display_name(info.get()));
    return kShellOk;
}

HResult GioPhoneNamespace::parent(const QString& id, QString& out) {
    const Ref<GFile> f = _root->fileOf(id);
    if (!f.get()) return kShellInvalidArg;
    if (_root->isRoot(f.get())) return kShellFail;
    Ref<GFile> up(g_file_get_parent(f.get()));
    // A phone's own mount has no parent over MTP: it hangs below This PC.
    if (!up.get() || _root->isRoot(up.get())) {
        // No parent means a device's top over MTP, but in a folder namespace it means there is
        // nothing above to report.
        if (!up.get() && !_root->mtp) return kShellFail;
        out = kThisPcId;
    } else {
        char* uri = g_file_get_uri(up.get());
        out = idOfUri(uri);
        g_free(uri);
    }
    return kShellOk;
}

HResult GioPhoneNamespace::openStream(const QString& id, std::unique_ptr<PhoneStream>& out) {
    const Ref<GFile> f = _root->fileOf(id);
    if (!f.get()) return kShellInvalidArg;
    const GioDeadline deadline(_root->limit());
    GError* error = nullptr;
    Ref<GFileInputStream> in(g_file_read(f.get(), deadline.cancellable(), &error));
    if (!in.get()) return deadline.failure(error);
    // The deadline above covers the opening alone; the stream starts a new one for each of its
    // calls. The caller's pointer is set only on success, so a busy open can be repeated with the
    // same variable.
    out = std::make_unique<GioStream>(std::move(in), _root->limit());
    return kShellOk;
}

} // namespace ombrel
