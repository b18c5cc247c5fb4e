// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/video/StreamAddresses.h"

#include "core/Errors.h"
#include "core/crypto/DecryptStream.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/crypto/Random.h"
#include "core/video/StreamCacheSource.h"
#include "core/video/V2RecordSource.h"

#include <QHash>

#include <algorithm>

namespace ombrel {

namespace {

using Factory = std::function<QCoro::Task<std::shared_ptr<VaultStreamSource>>()>;

// An address's opener, and the file source it reads from.
struct Video {
    Factory open;
    const VaultFiles* files = nullptr;
};

// Keyed by the bare token, without the protocol prefix. An entry's opener shares ownership of its
// vault files, so the raw pointer beside it stays valid as long as the entry exists.
QHash<QString, Video> videos;
qint64 nextReaderId = 1;

// 16 random bytes give 32 hex digits. At 128 bits a repeat is not checked for; inserting under a
// used token would replace the older entry.
QString newToken() {
    std::uint8_t bytes[16];
    secureRandom(bytes, sizeof bytes);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Runs anew for each open of an address, so each stream gets its own reader id. The parameters are
// taken by value because the coroutine may still be suspended after its caller's arguments are
// gone.
QCoro::Task<std::shared_ptr<VaultStreamSource>>
openVideo(QString vaultPath, std::shared_ptr<VaultFiles> files, AesKey key, qint64 originalSize) {
    auto opening = detail::openVideoSource(vaultPath, files, key);
    std::shared_ptr<VideoSource> source = co_await opening;
    co_return std::make_shared<detail::OpenedStream>(std::move(source), originalSize);
}

QCoro::Task<std::shared_ptr<VaultStreamSource>> serve(QString uri) {
    const QString protocolPrefix =
        QString::fromLatin1(StreamBridge::kProtocol) + QStringLiteral("://");
    const auto found = videos.constFind(uri.mid(protocolPrefix.size()));
    if (found == videos.constEnd()) co_return std::shared_ptr<VaultStreamSource>();
    const Factory factory = found->open; // the registry may change while this waits
    auto opening = factory();
    std::shared_ptr<VaultStreamSource> source = co_await opening;
    co_return source;
}

} // namespace

detail::OpenedStream::OpenedStream(std::shared_ptr<VideoSource> source, qint64 sizeHint)
    : _source(std::move(source)), _sizeHint(sizeHint), _readerId(nextReaderId++) {}

detail::OpenedStream::~OpenedStream() {
    close();
}

QCoro::Task<qint64> detail::OpenedStream::size() {
    auto sizing = _source->size(_sizeHint);
    const qint64 size = co_await sizing;
    co_return size;
}

QCoro::Task<VideoBytes> detail::OpenedStream::read(qint64 position, qint64 count) {
    auto reading = _source->read(position, count, _readerId);
    VideoBytes bytes = co_await reading;
    co_return bytes;
}

std::shared_ptr<DirectVideoReader> detail::OpenedStream::directReader() {
    return _closed ? nullptr : _source->directReader();
}

// Reached from the bridge's close request and again from the destructor; the flag makes the second
// call do nothing. The id passed to the cache is the one that read() used.
void detail::OpenedStream::close() {
    if (_closed) return;
    _closed = true;
    if (auto cache = std::dynamic_pointer_cast<StreamCacheSource>(_source))
        cache->forgetReader(_readerId);
    _source->dispose();
}

QString videoStreamAddress(std::shared_ptr<VaultFiles> files, AesKey key, const QString& vaultPath,
                           qint64 originalSize) {
    const QString token = newToken();
    const VaultFiles* source = files.get();
    videos.insert(token, {[vaultPath, files, key, originalSize] { return openVideo(vaultPath, files, key, originalSize); },
                          source});
    return QString::fromLatin1(StreamBridge::kProtocol) + QStringLiteral("://") + token;
}

void initStreamAddresses() {
    StreamBridge::init([](QString uri) { return serve(std::move(uri)); });
}

// Only compares pointers and never dereferences `files`. Streams already open are unaffected
// because the bridge holds them, not this registry.
void forgetStreamAddresses(const VaultFiles* files) {
    videos.removeIf([files](const auto& video) { return video.value().files == files; });
}

QCoro::Task<std::shared_ptr<VideoSource>>
detail::openVideoSource(QString vaultPath, std::shared_ptr<VaultFiles> files, AesKey key) {
    // An exception from here or from a later step of the opening is caught in the bridge's
    // answerOpen, which then replies -1 to libmpv.
    if (!files || !key) throw OmbrelError(QStringLiteral("no vault is open"));
    auto opening = files->openSeekable(vaultPath);
    const SeekableFile file = co_await opening;
    if (file.localPath && fileFormatVersion(*file.localPath) == 2)
        co_return LocalV2Source::open(*file.localPath, key);
    // A version-2 file that can be read at any position is read by records.
    if (file.readAt) {
        auto heading = file.readAt(0, EncryptedFileHeader::kSize);
        const QByteArray head = co_await heading;
        // A head shorter than kSize falls through to the front-to-back path, as does a full one
        // without the version-2 prefix.
        if (head.size() == EncryptedFileHeader::kSize && head.startsWith(EncryptedFileHeader::kV2Prefix))
            co_return std::make_shared<V2RecordSource>(file.size, file.readAt, [] {}, key);
    }
    // Anything else is read front to back.
    co_return StreamCacheSource::create(
        [readFromStart = file.readFromStart, key] { return decryptVaultStream(readFromStart(), key); });
}

} // namespace ombrel
