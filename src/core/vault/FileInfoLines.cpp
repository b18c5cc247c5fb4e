// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/FileInfoLines.h"

#include "core/app/S.h"
#include "core/app/Util.h"
#include "core/crypto/EncryptedFileHeader.h"
#include "core/store/SafeName.h"
#include "core/store/VaultFiles.h"

namespace ombrel {

namespace {

// Turns an item's record into labelled rows for display and finds the format version of its file.
// The version comes from itemFileVersion, which asks the disk for a writable source and otherwise
// reads the start of a stream. Failures while reading the stream end as version 0 and not as an
// exception, and fileInfoLines shows that as "-".
QString typeText(FileType type) {
    switch (type) {
    case FileType::pic:
        return S::file_info_type_image();
    case FileType::mov:
        return S::file_info_type_video();
    default:
        return S::file_info_type_other();
    }
}

} // namespace

QList<FileInfoLine> fileInfoLines(const EncFileInfo& record, int version) {
    // A description that cannot be read shows what could be decoded.
    record.tryDecode();
    QList<FileInfoLine> lines;
    lines.append({S::file_info_name(), lastPathComponent(record.origPath())});
    lines.append({S::file_info_type(), typeText(record.fileType())});
    lines.append({S::file_info_size(), formatFileSize(record.fileSize())});
    const QString created = formatDateTime(record.createTime());
    if (created != u"-") lines.append({S::file_info_created(), created});
    // Both sides must be known; a picture with only one of them gets no row.
    if (record.fileType() == FileType::pic && record.picW() > 0 && record.picH() > 0)
        lines.append({S::file_info_dimensions(),
                      QStringLiteral("%1 × %2").arg(record.picW()).arg(record.picH())});
    // The record holds milliseconds and the formatter takes seconds: 65000 becomes 65.
    if (record.fileType() == FileType::mov && record.videoDurationMs() > 0)
        lines.append({S::file_info_duration(), durationToHMS(record.videoDurationMs() / 1000)});
    lines.append({S::file_info_encryption(),
                  version >= 1 ? QStringLiteral("v%1").arg(version) : QStringLiteral("-")});
    lines.append({S::file_info_path(), record.origPath()});
    return lines;
}

QCoro::Task<int> detail::phoneFileVersion(std::shared_ptr<VaultFiles> files, QString path) {
    if (!files) co_return 0;
    QByteArray head;
    try {
        // The header may arrive split over pieces; only its 64 bytes are waited for.
        auto reading = files->read(path);
        auto first = reading.begin();
        auto it = co_await first;
        // Pieces are joined until a whole header is there. With pieces of 40 bytes, the first
        // leaves head at 40 and the second brings it to 80, of which the first 64 are parsed.
        while (it != reading.end() && head.size() < EncryptedFileHeader::kSize) {
            head += *it;
            // Leaving before the iterator advances avoids waiting for a piece that is not needed.
            if (head.size() >= EncryptedFileHeader::kSize) break;
            auto next = ++it;
            co_await next;
        }
    } catch (const std::exception&) {
        co_return 0;
    }
    // The stream ended early. first() below requires at least kSize bytes, so this check must come
    // before it.
    if (head.size() < EncryptedFileHeader::kSize) co_return 0;
    try {
        const EncryptedFileHeader header = EncryptedFileHeader::deserialize(
            QByteArrayView(head).first(EncryptedFileHeader::kSize));
        co_return header.valid ? int(header.version) : 0;
    } catch (const std::exception&) {
        co_return 0;
    }
}

QCoro::Task<int> itemFileVersion(CurDirEntry entry, VaultSource source) {
    // A null entry, a folder and a missing source have no version to read.
    if (!entry || entry->isDir || !source.files) co_return 0;
    if (source.files->writable()) co_return fileFormatVersion(entry->path);
    auto reading = detail::phoneFileVersion(source.files, entry->path);
    co_return co_await reading;
}

} // namespace ombrel
