// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"
#include "core/phone/PhoneDatabaseCopy.h"
#include "core/store/DiskVaultFiles.h"
#include "core/store/VaultFiles.h"

#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace ombrel::test {

// A phone's vault as this program sees it, over a vault folder on this PC: the same
// entries, read-only, under the phone's name, its files arriving as pieces of
// `piece` bytes between turns of the event loop (no random access).
class PhoneLikeFiles final : public VaultFiles {
public:
    explicit PhoneLikeFiles(qsizetype piece = 777) : _piece(piece) {}

    QCoro::Task<QList<VaultDirEntry>> list(QString path) override { co_return DiskVaultFiles::listNow(path); }
    QCoro::AsyncGenerator<QByteArray> read(QString path) override {
        const QByteArray all = readAllNow(path);
        for (qsizetype at = 0; at < all.size(); at += _piece) {
            auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await pause;
            co_yield all.mid(at, _piece);
        }
    }
    QCoro::Task<QByteArray> readAll(QString path) override { co_return readAllNow(path); }
    QCoro::Task<bool> isDir(QString path) override { co_return QFileInfo(path).isDir(); }
    // A copy of the database file, as a phone's is read.
    QCoro::Task<std::shared_ptr<Persistence>> openDatabase(QString vaultPath, DatabaseCopyProgress) override {
        auto fetching =
            fetchPhoneDatabase([this, dbPath = vaultPath + QStringLiteral(".db")] { return readAll(dbPath); }, vaultPath);
        std::shared_ptr<Persistence> copy = co_await fetching;
        co_return copy;
    }
    QCoro::Task<void> close() override { co_return; }
    bool copiesDatabase() const override { return true; }
    std::optional<QString> sourceName() const override { return QStringLiteral("Pixel 7"); }

private:
    static QByteArray readAllNow(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(QStringLiteral("not found on the phone"), path);
        return file.readAll();
    }

    qsizetype _piece;
};

} // namespace ombrel::test
