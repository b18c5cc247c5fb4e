// SPDX-License-Identifier: GPL-3.0-or-later
// The licences screen's work on the shipped notice files: parsing them, and grouping
// every entry by family (the step that runs on a worker while the screen shows its
// progress indicator). Figures: time per run, entries and lines handled.
#include "core/notices/LicenseGroups.h"
#include "core/notices/LicenseRegistry.h"
#include "core/notices/NoticeFile.h"

#include <QFile>

#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

QString readNotice(const QString& name) {
    QFile file(noticeFolder() + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no notice file %s: build ombrel_notices", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QHash<QString, QString> includesOf(const QString& text) {
    QHash<QString, QString> includes;
    for (const QString& name : noticeIncludes(text))
        includes.insert(name, readNotice(name));
    return includes;
}

LicenseEntries shippedEntries() {
    LicenseEntries all;
    for (const QString& file : noticeFiles()) {
        const QString text = readNotice(file);
        LicenseEntries entries = parseNoticeFile(text, includesOf(text));
        all.insert(all.end(), entries.begin(), entries.end());
    }
    return all;
}

void BM_ParseCommonNotices(benchmark::State& state) {
    const QString text = readNotice(noticeFiles()[0]);
    const QHash<QString, QString> includes = includesOf(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNoticeFile(text, includes));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_ParseCommonNotices)->Unit(benchmark::kMillisecond);

void BM_GroupShippedLicenses(benchmark::State& state) {
    const LicenseEntries entries = shippedEntries();
    qint64 lines = 0;
    for (const LicenseEntry& e : entries)
        lines += e.text.count(u'\n') + 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(groupLicenses(entries));
    state.counters["entries"] = double(entries.size());
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_GroupShippedLicenses)->Unit(benchmark::kMillisecond);

} // namespace
