// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtPrinters.h"
#include "core/store/ItemTime.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Checks how ItemTime reads text, prints it, converts to and from QDateTime, and orders two times.
// Each ParseCase row is parsed and printed, and the printed form is parsed again, so what is
// stored must survive a round trip. The tests after the table build times from fields or text and
// cover what text cannot show: the default value, microseconds, and comparison between a UTC time
// and a local one.
struct ParseCase {
    const char* text;
    const char* stored; // the text form it reads as; null when it does not read
};

class ItemTimeParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ItemTimeParseTest, ReadsAsStoredForm) {
    const ParseCase& c = GetParam();
    const auto time = ItemTime::parse(QString::fromUtf8(c.text));
    if (!c.stored) {
        // The message is evaluated only when the check fails, so an empty result is not
        // dereferenced here.
        EXPECT_FALSE(time) << time->toString().toStdString();
        return;
    }
    ASSERT_TRUE(time);
    EXPECT_EQ(time->toString(), c.stored);
    EXPECT_EQ(ItemTime::parse(time->toString()), time); // the stored form reads back the same
}

// An offset is subtracted to give UTC: 00:30 at +01 on 1 March 2024 becomes 23:30Z on 29 February.
// Text without a zone gets no Z. The fraction prints as three digits, or six when microseconds are
// present, and a seventh digit is cut, not rounded. A day past the month's end rolls over, so
// 2023-02-29 reads as 1 March.
INSTANTIATE_TEST_SUITE_P(
    Texts, ItemTimeParseTest,
    ::testing::Values(ParseCase{"2024-03-05 14:07:09.250", "2024-03-05 14:07:09.250"},
                      ParseCase{"2024-03-05 14:07:09.250123", "2024-03-05 14:07:09.250123"},
                      ParseCase{"2024-03-05 14:07:09.250Z", "2024-03-05 14:07:09.250Z"},
                      ParseCase{"2024-03-05T14:07:09.250", "2024-03-05 14:07:09.250"},
                      ParseCase{"2024-03-05T14:07:09+02:00", "2024-03-05 12:07:09.000Z"},
                      ParseCase{"2024-03-05T00:30:00-0130", "2024-03-05 02:00:00.000Z"},
                      ParseCase{"2024-03-01T00:30:00+01", "2024-02-29 23:30:00.000Z"},
                      ParseCase{"2024-03-05", "2024-03-05 00:00:00.000"},
                      ParseCase{"2024-03-05 14:07", "2024-03-05 14:07:00.000"},
                      ParseCase{"20240305T140709", "2024-03-05 14:07:09.000"},
                      ParseCase{"2024-03-05 14:07:09.1234567", "2024-03-05 14:07:09.123456"},
                      ParseCase{"2024-03-05 14:07:09,5", "2024-03-05 14:07:09.500"},
                      ParseCase{"2023-02-29 10:00:00", "2023-03-01 10:00:00.000"},
                      ParseCase{"0000-01-01 00:00:00.000", "0000-01-01 00:00:00.000"},
                      ParseCase{"-0001-12-31 23:59:59.999", "-0001-12-31 23:59:59.999"},
                      ParseCase{"+012024-03-05 00:00:00", "12024-03-05 00:00:00.000"},
                      ParseCase{"", nullptr}, ParseCase{"yesterday", nullptr},
                      ParseCase{"2024-3-5", nullptr}, ParseCase{"2024-03-05X14:00", nullptr},
                      ParseCase{"2024-03-05 14:07:09.", nullptr},
                      ParseCase{"2024-03-05 14:07:09.250+2", nullptr},
                      ParseCase{"2024-03-05 14:07:09 PM", nullptr},
                      ParseCase{"2024-03-05Z", nullptr}));

TEST(ItemTimeTest, DefaultIsYearZero) {
    const ItemTime t;
    EXPECT_EQ(t.toString(), "0000-01-01 00:00:00.000");
    EXPECT_EQ(t.year(), 0);
    // QDate has no year 0, so this value has no QDateTime equivalent, yet compare must still place
    // it before year 1.
    EXPECT_FALSE(t.toQDateTime().isValid());
    EXPECT_LT(ItemTime::compare(t, ItemTime::fromFields(1, 1, 1)), 0);
}

TEST(ItemTimeTest, FieldsAndQDateTime) {
    // The last argument counts microseconds within the millisecond, so usec() gives 17 and not
    // 250017.
    const ItemTime t = ItemTime::fromFields(2024, 3, 5, 14, 7, 9, 250, 17);
    EXPECT_EQ(t.year(), 2024);
    EXPECT_EQ(t.month(), 3);
    EXPECT_EQ(t.day(), 5);
    EXPECT_EQ(t.hour(), 14);
    EXPECT_EQ(t.minute(), 7);
    EXPECT_EQ(t.second(), 9);
    EXPECT_EQ(t.msec(), 250);
    EXPECT_EQ(t.usec(), 17);
    // QDateTime stops at milliseconds, so the 17 microseconds are lost in this direction.
    EXPECT_EQ(t.toQDateTime(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250)));
    EXPECT_EQ(
        ItemTime::fromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250))).toString(),
        "2024-03-05 14:07:09.250");
}

TEST(ItemTimeTest, ComparesMomentsAcrossZones) {
    const ItemTime a = *ItemTime::parse(u"2024-03-05 14:07:09.250");
    const ItemTime b = *ItemTime::parse(u"2024-03-05 14:07:09.251");
    EXPECT_LT(ItemTime::compare(a, b), 0);
    EXPECT_GT(ItemTime::compare(b, a), 0);
    EXPECT_EQ(ItemTime::compare(a, a), 0);

    const ItemTime utc = *ItemTime::parse(u"2024-07-01 10:00:00.000Z");
    const ItemTime sameLocal = ItemTime::fromQDateTime(utc.toQDateTime().toLocalTime());
    EXPECT_EQ(ItemTime::compare(utc, sameLocal), 0);
    // West of UTC the local clock shows an earlier hour than the UTC text, so comparing bare
    // fields would order these two wrongly.
    const ItemTime laterLocal = ItemTime::fromQDateTime(utc.toQDateTime().toLocalTime().addSecs(1));
    EXPECT_LT(ItemTime::compare(utc, laterLocal), 0);
    EXPECT_GT(ItemTime::compare(laterLocal, utc), 0);
}

} // namespace
