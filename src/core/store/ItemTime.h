// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace ombrel {

// The time of an item's source file as its description stores it: calendar
// fields on the phone's local clock, or in UTC when marked so. Unlike QDate it
// has a year 0, which is the default of a record that never had a time.
class ItemTime {
public:
    ItemTime() = default; // 0000-01-01 00:00:00.000, local

    // Fields out of range carry over (month 13 is January of the next year).
    static ItemTime fromFields(int year, int month, int day, int hour = 0, int minute = 0,
                               int second = 0, int msec = 0, int usec = 0, bool utc = false);
    static ItemTime fromQDateTime(const QDateTime& time);

    // "2024-03-05 14:07:09.250" (+ 3 digits of microseconds when not zero, + "Z"
    // for UTC), and the ISO 8601 variants: "T" between date and time, a zone offset
    // (the result is then in UTC), no separators, fewer time fields.
    static std::optional<ItemTime> parse(QStringView text);
    // The stored text form.
    QString toString() const;

    // The same time as a QDateTime (local or UTC); invalid for year 0.
    QDateTime toQDateTime() const;

    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int msec() const;
    int usec() const;
    bool isUtc() const { return _utc; }

    // Orders by the moment in time; UTC times are compared in local time.
    static int compare(const ItemTime& a, const ItemTime& b);
    bool operator==(const ItemTime&) const = default;

private:
    struct Civil {
        int year, month, day;
    };
    Civil civil() const;
    qint64 localUsecs() const;

    qint64 _usecs = kYearZero; // microseconds since 1970-01-01 00:00 on its own clock
    bool _utc = false;

    static constexpr qint64 kYearZero = -719528LL * 86400 * 1000000; // 0000-01-01
};

} // namespace ombrel
