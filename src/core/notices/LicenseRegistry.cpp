#include "notices/LicenseRegistry.h"

#include "notices/NoticeFile.h"

#include <vector>

namespace ombrel {

namespace {

std::vector<LicenseRegistry::Source>& sources() {
    static std::vector<LicenseRegistry::Source> list;
    return list;
}

} // namespace

void LicenseRegistry::addSource(Source source) {
    sources().push_back(std::move(source));
}

QCoro::Task<LicenseEntries> LicenseRegistry::collect() {
    LicenseEntries all;
    // A copy: a source added while this one waits is read next time.
    const std::vector<Source> list = sources();
    for (const Source& source : list) {
        auto reading = source();
        LicenseEntries entries = co_await reading;
        all.insert(all.end(), std::make_move_iterator(entries.begin()),
                   std::make_move_iterator(entries.end()));
    }
    co_return all;
}

const QStringList& noticeFiles() {
    static const QStringList files{QStringLiteral("common.txt"),
                                   QStringLiteral("native_linux.txt")};
    return files;
}

void registerThirdPartyLicenses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    LicenseRegistry::addSource([]() -> QCoro::Task<LicenseEntries> {
        LicenseEntries all;
        for (const QString& file : noticeFiles()) {
            auto reading = licenseEntries(file);
            LicenseEntries entries = co_await reading;
            all.insert(all.end(), std::make_move_iterator(entries.begin()),
                       std::make_move_iterator(entries.end()));
        }
        co_return all;
    });
}

} // namespace ombrel
