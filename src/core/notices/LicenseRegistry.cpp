// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notices/LicenseRegistry.h"

#include "core/notices/NoticeFile.h"

#include <vector>

namespace ombrel {

namespace {

// Keeps one process-wide list of named sources and reads them one after another into a single list
// of entries. Registration only stores a callable; nothing is loaded until collect() calls it. The
// list has no lock, so calls that change or copy it must not overlap between threads.
struct NamedSource {
    QString name;
    LicenseRegistry::Source source;
};

// Being local to the function, the list is built on first use, so a source can be added even
// during static initialisation.
std::vector<NamedSource>& sources() {
    static std::vector<NamedSource> list;
    return list;
}

} // namespace

void LicenseRegistry::addSource(const QString& name, Source source) {
    for (NamedSource& named : sources())
        if (named.name == name) {
            named.source = std::move(source);
            return;
        }
    sources().push_back({name, std::move(source)});
}

void LicenseRegistry::removeSource(const QString& name) {
    std::erase_if(sources(), [&](const NamedSource& named) { return named.name == name; });
}

QCoro::Task<LicenseEntries> LicenseRegistry::collect() {
    LicenseEntries all;
    // A copy: a source added while this one waits is read next time.
    const std::vector<NamedSource> list = sources();
    for (const NamedSource& named : list) {
        auto reading = named.source();
        // The sources run one at a time, since the next is not called before this one has
        // finished; that keeps the entries in list order.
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
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame. This one
    // captures nothing, so a suspended read does not depend on the closure.
    LicenseRegistry::addSource(QStringLiteral("notice files"), []() -> QCoro::Task<LicenseEntries> {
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
