// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/phone/PhoneDatabaseCopy.h"

#include "core/Errors.h"
#include "core/app/LogCategories.h"
#include "core/phone/ShellError.h"
#include "core/phone/ShellPhone.h"

#include <qcoro/qcorotimer.h>

#include <exception>

namespace ombrel {

namespace {

// A phone that let a read's whole deadline pass without a byte is not written to at that
// moment: reading again would only make the user wait that long once more.
bool timedOut(const std::exception& error) {
    if (dynamic_cast<const TimeoutError*>(&error)) return true;
    const auto* shell = dynamic_cast<const ShellError*>(&error);
    return shell && shell->code() == kShellTimedOut;
}

} // namespace

// Each attempt makes a new copy, opens it and checks it. With three attempts there are at most two
// pauses, as the last attempt returns null or throws before reaching one.
QCoro::Task<std::shared_ptr<PhonePersistence>> fetchPhoneDatabase(ReadPhoneDatabase read, QString vaultPath) {
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == kPhoneDbAttempts;
        try {
            auto reading = read();
            QByteArray bytes = co_await reading;
            auto copy = std::make_shared<PhonePersistence>(vaultPath, std::move(bytes));
            copy->init();
            // The copy is returned still open. One that fails the check is closed and falls
            // through to the next attempt.
            if (copy->quickCheckOk()) co_return copy;
            copy->close();
        } catch (const std::exception& error) {
            // Rethrows the original error with its type kept.
            if (last || timedOut(error)) throw;
            logSwallowed(lcPhone, "phone database copy tried again");
        }
        if (last) co_return std::shared_ptr<PhonePersistence>();
        // The pause stands outside the handler because C++ does not allow co_await inside a catch
        // block.
        auto pause = QCoro::sleepFor(kPhoneDbRetryPause);
        co_await pause;
    }
}

QCoro::Task<std::shared_ptr<PhonePersistence>> fetchPhoneDatabase(PhoneVaultLocation location,
                                                                  QString vaultPath,
                                                                  DatabaseCopyProgress onProgress) {
    const QString dbId = location.dbId;
    // The lambda holds its own copies of the id and the callback, since it is called again for
    // every attempt. Progress therefore starts over with each copy.
    auto fetching = fetchPhoneDatabase([dbId, onProgress] { return ShellPhone::readAll(dbId, onProgress); },
                                       std::move(vaultPath));
    co_return co_await fetching;
}

} // namespace ombrel
