// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/store/ItemTime.h"

#include <cstdlib>

namespace ombrel {

namespace {

// Keeps a calendar time as one signed count of microseconds from 1970 plus a UTC flag, and
// converts it to and from fields, text and QDateTime. Fields and text both go through usecsOf,
// which carries out-of-range values over; the getters split the count again with civilFromDays and
// usecsOfDay. Day arithmetic rounds down, so times before 1970 split like later ones. The count is
// on the time's own clock, so compare must convert before it sets a UTC time against a local one.
constexpr qint64 kUsecsPerDay = qint64(86400) * 1000000;
// Beyond this many days from 1970 a time is not representable (the phone's limit).
constexpr qint64 kMaxDays = 100000000;

// Rounds down where C++ division truncates towards zero: -1 / 400 gives -1, not 0, so the
// remainder callers derive from it is not negative.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
qint64 daysFromCivil(qint64 y, int m, int d) {
    // Years are counted from March, which puts the leap day last. January and February belong to
    // the year before: 1970-01-01 is day 306 of 1969 and comes out as 0.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64& y, int& m, int& d) {
    // Undoes the shift in daysFromCivil, so that day 0 is 0000-03-01, the start of a 400-year
    // cycle.
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Leap days are taken out before dividing by 365: for 1970-01-01, doe 135080 becomes 134991,
    // which gives year 369 of the cycle.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

qint64 usecsOf(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second,
               qint64 msec, qint64 usec) {
    // The month is brought into 1..12 first, month 0 becoming December of the year before. The day
    // is simply added to the first of that month, so 2024-02-30 becomes 2024-03-01.
    const qint64 m0 = month - 1;
    year += floorDiv(m0, 12);
    const int m = int(m0 - floorDiv(m0, 12) * 12) + 1;
    const qint64 days = daysFromCivil(year, m, 1) + day - 1;
    return days * kUsecsPerDay + ((hour * 60 + minute) * 60 + second) * 1000000 + msec * 1000 +
           usec;
}

// A small cursor over the text being parsed.
struct Scanner {
    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    bool take(QChar c) {
        if (!atEnd() && s[i] == c) return ++i, true;
        return false;
    }
    bool digitAt(qsizetype k) const { return k < s.size() && s[k] >= u'0' && s[k] <= u'9'; }
    // Exactly n digits.
    bool digits(int n, qint64& out) {
        // On failure the cursor stays where the digits ended; parse gives up at once and needs no
        // rewind.
        out = 0;
        for (int k = 0; k < n; ++k) {
            if (!digitAt(i)) return false;
            out = out * 10 + (s[i++].unicode() - u'0');
        }
        return true;
    }
};

} // namespace

ItemTime ItemTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                              int msec, int usec, bool utc) {
    ItemTime t;
    t._usecs = usecsOf(year, month, day, hour, minute, second, msec, usec);
    t._utc = utc;
    return t;
}

ItemTime ItemTime::fromQDateTime(const QDateTime& time) {
    const bool utc = time.timeSpec() == Qt::UTC;
    const QDate d = time.date();
    const QTime t = time.time();
    // QDate has no year 0: its year -1 is the year before year 1.
    const int year = d.year() < 0 ? d.year() + 1 : d.year();
    return fromFields(year, d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), 0, utc);
}

std::optional<ItemTime> ItemTime::parse(QStringView text) {
    Scanner p{text};
    // Year: an optional sign and 4 to 6 digits.
    const bool negative = p.take(u'-');
    if (!negative) p.take(u'+');
    qsizetype yearDigits = 0;
    // Counts ahead without moving the cursor, because a run of 8 digits still has to be split.
    while (p.digitAt(p.i + yearDigits))
        ++yearDigits;
    if (yearDigits < 4 || yearDigits > 6) {
        // "YYYYMMDD" without separators: the year is the first 4 digits.
        if (yearDigits != 8) return std::nullopt;
        yearDigits = 4;
    }
    qint64 year, month, day, hour = 0, minute = 0, second = 0, fraction = 0;
    if (!p.digits(int(yearDigits), year)) return std::nullopt;
    if (negative) year = -year;
    p.take(u'-');
    if (!p.digits(2, month)) return std::nullopt;
    p.take(u'-');
    if (!p.digits(2, day)) return std::nullopt;

    qint64 offsetMinutes = 0;
    bool utc = false;
    if (!p.atEnd()) {
        if (!p.take(u' ') && !p.take(u'T')) return std::nullopt;
        if (!p.digits(2, hour)) return std::nullopt;
        p.take(u':');
        if (p.digitAt(p.i)) {
            if (!p.digits(2, minute)) return std::nullopt;
            p.take(u':');
            if (p.digitAt(p.i)) {
                if (!p.digits(2, second)) return std::nullopt;
                if (p.take(u'.') || p.take(u',')) {
                    if (!p.digitAt(p.i)) return std::nullopt;
                    // Microsecond precision; further digits are dropped.
                    int n = 0;
                    while (p.digitAt(p.i)) {
                        // ".25" is read as 25 from two digits, and the loop below pads it to
                        // 250000.
                        if (n < 6) fraction = fraction * 10 + (p.s[p.i].unicode() - u'0'), ++n;
                        ++p.i;
                    }
                    while (n++ < 6)
                        fraction *= 10;
                }
            }
        }
        p.take(u' ');
        if (p.take(u'Z') || p.take(u'z')) {
            utc = true;
        } else if (!p.atEnd()) {
            const bool minus = p.take(u'-');
            if (!minus && !p.take(u'+')) return std::nullopt;
            qint64 oh = 0, om = 0;
            if (!p.digits(2, oh)) return std::nullopt;
            p.take(u':');
            if (p.digitAt(p.i) && !p.digits(2, om)) return std::nullopt;
            // The offset is subtracted from the minutes: "10:00+02:00" gives minute -120, which
            // usecsOf carries to 08:00 UTC.
            offsetMinutes = (minus ? -1 : 1) * (oh * 60 + om);
            utc = true;
        }
        if (!p.atEnd()) return std::nullopt;
    }
    const qint64 usecs =
        usecsOf(year, month, day, hour, minute - offsetMinutes, second, 0, fraction);
    if (std::llabs(floorDiv(usecs, kUsecsPerDay)) > kMaxDays) return std::nullopt;
    ItemTime t;
    t._usecs = usecs;
    t._utc = utc;
    return t;
}

ItemTime::Civil ItemTime::civil() const {
    qint64 y;
    int m, d;
    civilFromDays(floorDiv(_usecs, kUsecsPerDay), y, m, d);
    return {int(y), m, d};
}

int ItemTime::year() const {
    return civil().year;
}
int ItemTime::month() const {
    return civil().month;
}
int ItemTime::day() const {
    return civil().day;
}

namespace {
qint64 usecsOfDay(qint64 usecs) {
    // For -1 this is 86399999999, the last microsecond of the day before.
    return usecs - floorDiv(usecs, kUsecsPerDay) * kUsecsPerDay;
}
} // namespace

int ItemTime::hour() const {
    return int(usecsOfDay(_usecs) / 3600000000LL);
}
int ItemTime::minute() const {
    return int(usecsOfDay(_usecs) / 60000000 % 60);
}
int ItemTime::second() const {
    return int(usecsOfDay(_usecs) / 1000000 % 60);
}
int ItemTime::msec() const {
    return int(usecsOfDay(_usecs) / 1000 % 1000);
}
int ItemTime::usec() const {
    return int(usecsOfDay(_usecs) % 1000);
}

QString ItemTime::toString() const {
    const Civil c = civil();
    // The sign is printed apart because %04d counts it in the width: -5 would give "-005", too
    // short a year for parse.
    QString text =
        QString::asprintf("%s%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year < 0 ? "-" : "",
                          std::abs(c.year), c.month, c.day, hour(), minute(), second(), msec());
    // These digits directly follow the milliseconds, so parse reads ".250007" as one fraction.
    if (usec() != 0) text += QString::asprintf("%03d", usec());
    if (_utc) text += u'Z';
    return text;
}

QDateTime ItemTime::toQDateTime() const {
    const Civil c = civil();
    if (c.year == 0) return {};
    const QDate date(c.year < 0 ? c.year - 1 : c.year, c.month, c.day);
    const QTime time(hour(), minute(), second(), msec());
    return QDateTime(date, time, _utc ? Qt::UTC : Qt::LocalTime);
}

qint64 ItemTime::localUsecs() const {
    if (!_utc) return _usecs;
    const QDateTime local = toQDateTime().toLocalTime();
    // Year 0 has no QDateTime, so its count is used unconverted.
    if (!local.isValid()) return _usecs;
    // QDateTime stops at milliseconds; the microseconds are added back here.
    return fromQDateTime(local)._usecs + usec();
}

int ItemTime::compare(const ItemTime& a, const ItemTime& b) {
    // Times on the same clock need no conversion. A UTC and a local time can compare as 0 and
    // still differ under ==, which also compares the flag.
    const qint64 x = a._utc == b._utc ? a._usecs : a.localUsecs();
    const qint64 y = a._utc == b._utc ? b._usecs : b.localUsecs();
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace ombrel
