// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/store/CurDirFileInfo.h"
#include "core/vault/DecryptAndWrite.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace ombrel {

class VaultFiles;

// One row of the "File Info" dialog: a small label above its value.
struct FileInfoLine {
    QString label;
    QString value;
    bool operator==(const FileInfoLine&) const = default;
};

// The rows that describe an item, in the order shown; rows without a meaningful
// value (no time, no picture size, no duration) are left out. `version` is the
// file's format version, below 1 when unknown.
QList<FileInfoLine> fileInfoLines(const EncFileInfo& record, int version);

namespace detail {

// The format version in the header at the start of a file of a source read as a
// stream (a phone): 0 when the file is shorter than a header, the header is not
// valid or the file cannot be read.
QCoro::Task<int> phoneFileVersion(std::shared_ptr<VaultFiles> files, QString path);

} // namespace detail

// The format version of an item's file: read from the disk for a vault on this PC,
// from the start of the stream otherwise.
QCoro::Task<int> itemFileVersion(CurDirEntry entry, VaultSource source);

} // namespace ombrel
