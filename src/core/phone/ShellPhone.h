// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/phone/PhoneNamespace.h"
#include "core/phone/ShellCalls.h"

#include <QByteArray>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>

namespace ombrel {

// Shared between a streaming read and its reader worker: the UI side writes each word,
// the worker only reads them.
struct ReadControl {
    std::atomic<qint64> cancelled{0};
    std::atomic<qint64> consumed{0}; // chunks the consumer has taken
    std::atomic<qint64> paused{0};
};

// A streaming read of one phone file. Nothing is read until chunks() is first iterated;
// then the reader stays at most 8 chunks ahead of the consumer. Dropping the generator
// before its end cancels the read.
class PhoneReadStream {
public:
    struct State;
    explicit PhoneReadStream(std::shared_ptr<State> state) : _state(std::move(state)) {}

    QCoro::AsyncGenerator<QByteArray> chunks();
    void pause();
    void resume();
    void cancel();

private:
    std::shared_ptr<State> _state;
};

// The only road to phones attached by USB. Every operation is one job of a program-wide
// queue: jobs run one at a time, in the order they were asked for, on the phone worker;
// a failed job does not stop the next. Results come back as plain data.
class ShellPhone {
public:
    // The namespace the jobs use from now on (the phones over MTP unless set).
    static void setNamespace(std::shared_ptr<PhoneNamespace> ns);

    static QCoro::Task<QList<PickedFolder>> findPhoneDataFolders();
    static QCoro::Task<QStringList> listVaultNames(PickedFolder folder);
    static QCoro::Task<std::optional<PhoneVaultLocation>> findVaultIn(PickedFolder folder,
                                                                      QStringList names);
    static QCoro::Task<QList<ShellEntry>> list(QString id);
    // onProgress, when given, hears on the UI thread how much has arrived; reports
    // that come faster than the UI thread takes them are merged into the latest.
    static QCoro::Task<QByteArray> readAll(QString id, ShellReadProgress onProgress = {});
    static PhoneReadStream read(QString id);
};

} // namespace ombrel
