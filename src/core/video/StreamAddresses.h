// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stream-address registry ("MemoryVideo").

#include "core/crypto/AesEncrypt.h"
#include "core/store/VaultFiles.h"
#include "core/video/StreamBridge.h"
#include "core/video/VideoSource.h"

#include <QString>

#include <memory>

namespace ombrel {

namespace detail {

// One stream that libmpv opened, read through its own source by its own reader.
class OpenedStream final : public VaultStreamSource {
public:
    // Takes the next reader id (1, 2, 3, ... for the whole process).
    OpenedStream(std::shared_ptr<VideoSource> source, qint64 sizeHint);
    ~OpenedStream() override;

    QCoro::Task<qint64> size() override;
    QCoro::Task<VideoBytes> read(qint64 position, qint64 count) override;
    // Lets the source go: a cache drops this reader's window, and the source stops.
    void close() override;
    std::shared_ptr<DirectVideoReader> directReader() override;

    qint64 readerId() const { return _readerId; }
    const std::shared_ptr<VideoSource>& source() const { return _source; }

private:
    std::shared_ptr<VideoSource> _source;
    qint64 _sizeHint;
    qint64 _readerId;
    bool _closed = false;
};

} // namespace detail

// A private address for the player to open the video at `vaultPath` (the item's
// encrypted file in the vault read through `files`) whose plaintext is `originalSize`
// bytes long: "obvault://" and 32 lower-case hex digits of a fresh random token. The
// address is served from that source with `key` until the source's addresses are
// forgotten; it may be opened any number of times.
QString videoStreamAddress(std::shared_ptr<VaultFiles> files, AesKey key, const QString& vaultPath,
                           qint64 originalSize);
// Starts the bridge with the registry as its handler (the native library is loaded).
void initStreamAddresses();
// Forgets the addresses that read from `files` (a vault being left): none of them
// opens any more; open streams go on.
void forgetStreamAddresses(const VaultFiles* files);

namespace detail {

// The source of one vault file, by what its file source can do: a version-2 file is
// read by records where any position can be read, anything else front to back. Throws
// when the file cannot be opened.
QCoro::Task<std::shared_ptr<VideoSource>>
openVideoSource(QString vaultPath, std::shared_ptr<VaultFiles> files, AesKey key);

} // namespace detail

} // namespace ombrel
