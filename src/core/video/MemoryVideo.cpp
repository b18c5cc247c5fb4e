#include "video/MemoryVideo.h"

#include "crypto/DecryptStream.h"
#include "crypto/EncryptedFileHeader.h"
#include "crypto/Random.h"
#include "phone/PhoneVaultFiles.h"
#include "phone/ShellPhone.h"
#include "share/NetworkVaultFiles.h"
#include "store/DiskVaultFiles.h"
#include "store/GlobalSharedData.h"
#include "video/StreamCacheSource.h"
#include "video/V2RecordSource.h"

#include <QHash>

#include <algorithm>

namespace ombrel {

namespace {

using Factory = std::function<QCoro::Task<std::shared_ptr<VaultStreamSource>>()>;

// How a version-2 file begins; anything else is read as a version-1 stream.
constexpr char kV2Prefix[] = "KMRV,2,";

QHash<QString, Factory> videos;
qint64 nextReaderId = 1;

QString newToken() {
    std::uint8_t bytes[16];
    secureRandom(bytes, sizeof bytes);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

QCoro::Task<std::shared_ptr<VaultStreamSource>>
openVideo(QString vaultPath, std::shared_ptr<VaultFiles> files, AesKey key, qint64 originalSize) {
    auto opening = _open(vaultPath, files, key);
    std::shared_ptr<VideoSource> source = co_await opening;
    co_return std::make_shared<_Source>(std::move(source), originalSize);
}

// The item's bytes as the phone hands them out, front to back.
QCoro::AsyncGenerator<QByteArray> phoneItemBytes(QString itemId) {
    PhoneReadStream stream = ShellPhone::read(itemId);
    auto chunks = stream.chunks();
    for (auto it = co_await chunks.begin(); it != chunks.end(); co_await ++it)
        co_yield *it;
}

// The encrypted bytes of a network vault's file, one ranged read after the other.
QCoro::AsyncGenerator<QByteArray> networkFileBytes(std::shared_ptr<NetworkVaultFiles> files, QString path,
                                                   qint64 length) {
    for (qint64 offset = 0; offset < length; offset += NetworkVaultFiles::kPieceSize) {
        auto reading = files->readRange(path, offset, std::min(NetworkVaultFiles::kPieceSize, length - offset));
        QByteArray piece = co_await reading;
        if (piece.isEmpty()) co_return; // the file is shorter than its listing said
        co_yield piece;
    }
}

// A phone on the network reads any range of a file: a version-2 file is read by
// records, anything else front to back.
QCoro::Task<std::shared_ptr<VideoSource>> openNetworkVideo(std::shared_ptr<NetworkVaultFiles> files,
                                                           QString path, AesKey key) {
    // A size the grid's listing did not give is asked for: a length of 0 would
    // play nothing.
    qint64 length = files->cachedSize(path).value_or(-1);
    if (length < 0) {
        auto sizing = files->size(path);
        length = co_await sizing;
    }
    auto heading = files->readRange(path, 0, EncryptedFileHeader::kSize);
    const QByteArray head = co_await heading;
    if (head.size() == EncryptedFileHeader::kSize && head.startsWith(kV2Prefix)) {
        V2RecordSource::ReadAt readAt = [files, path](qint64 offset, qint64 count) {
            return files->readRange(path, offset, count);
        };
        co_return std::make_shared<V2RecordSource>(length, std::move(readAt), [] {}, key);
    }
    co_return StreamCacheSource::create(
        [files, path, length, key] { return decryptVaultStream(networkFileBytes(files, path, length), key); });
}

QCoro::Task<std::shared_ptr<VaultStreamSource>> serve(QString uri) {
    const QString protocolPrefix = QString::fromLatin1(Kelbrin::kProtocol) + QStringLiteral("://");
    const auto found = videos.constFind(uri.mid(protocolPrefix.size()));
    if (found == videos.constEnd()) co_return std::shared_ptr<VaultStreamSource>();
    const Factory factory = found.value(); // the registry may change while this waits
    auto opening = factory();
    std::shared_ptr<VaultStreamSource> source = co_await opening;
    co_return source;
}

} // namespace

_Source::_Source(std::shared_ptr<VideoSource> source, qint64 sizeHint)
    : _source(std::move(source)), _sizeHint(sizeHint), _readerId(nextReaderId++) {}

_Source::~_Source() {
    close();
}

QCoro::Task<qint64> _Source::size() {
    auto sizing = _source->size(_sizeHint);
    const qint64 size = co_await sizing;
    co_return size;
}

QCoro::Task<VideoBytes> _Source::read(qint64 position, qint64 count) {
    auto reading = _source->read(position, count, _readerId);
    VideoBytes bytes = co_await reading;
    co_return bytes;
}

void _Source::close() {
    if (_closed) return;
    _closed = true;
    if (auto cache = std::dynamic_pointer_cast<StreamCacheSource>(_source))
        cache->forgetReader(_readerId);
    _source->dispose();
}

QString memoryVideoUri(const QString& vaultPath, qint64 originalSize) {
    const QString token = newToken();
    std::shared_ptr<VaultFiles> files = gsd.vaultFiles;
    AesKey key = gAesEnc;
    videos.insert(token, [vaultPath, files, key, originalSize] {
        return openVideo(vaultPath, files, key, originalSize);
    });
    return QString::fromLatin1(Kelbrin::kProtocol) + QStringLiteral("://") + token;
}

void initMemoryVideo() {
    Kelbrin::init([](QString uri) { return serve(std::move(uri)); });
}

void clearMemoryVideos() {
    videos.clear();
}

QCoro::Task<std::shared_ptr<VideoSource>> _open(QString vaultPath,
                                                std::shared_ptr<VaultFiles> files, AesKey key) {
    if (!files || !key) throw OmbrelError(QStringLiteral("no vault is open"));
    if (std::dynamic_pointer_cast<DiskVaultFiles>(files)) {
        if (fileFormatVersion(vaultPath) == 2) co_return LocalV2Source::open(vaultPath, key);
    }
    if (auto phone = std::dynamic_pointer_cast<PhoneVaultFiles>(files)) {
        // A phone only reads files front to back, whatever their format. The item is
        // found once: every new pass over it (a seek back) reads the same item.
        auto resolving = phone->_resolve(vaultPath);
        const QString itemId = co_await resolving;
        co_return StreamCacheSource::create(
            [itemId, key] { return decryptVaultStream(phoneItemBytes(itemId), key); });
    }
    if (auto network = std::dynamic_pointer_cast<NetworkVaultFiles>(files)) {
        auto opening = openNetworkVideo(std::move(network), vaultPath, key);
        co_return co_await opening;
    }
    // A version-1 file on this PC is read front to back.
    co_return StreamCacheSource::create(
        [files, vaultPath, key] { return decryptVaultStream(files->read(vaultPath), key); });
}

} // namespace ombrel
