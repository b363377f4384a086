/*
 * Pins down ISO date reading, carry arithmetic and writing by comparing results with hand-built
 * local or UTC values. Parsed text is judged by sameDateTime, which wants the same instant and the
 * same time spec, so a local result can't pass for a UTC one. Microseconds travel beside the
 * QDateTime because that type stops at milliseconds. The zone tests assert basic facts under any
 * machine zone and add exact instants when TZ names a zone they know.
 */
#include "pinned_clock.h"
#include "utils/iso_date.h"

#include <gtest/gtest.h>

namespace {
// Arguments left out mean midnight. QDate does not carry, so expected values must name real dates:
// the carried result, such as March 1, and not February 30.
QDateTime local(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::LocalTime);
}
QDateTime utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
}
} // namespace

TEST(IsoDateParse, AcceptedFormsCarryOverAndZones)
{
    struct Case {
        const char *text;
        QDateTime want;
        // Digits four to six of the fraction. ".123456" puts 123 ms in want and 456 here; a
        // seventh digit is cut off, so ",1234567" gives 456 as well.
        int extraMicros;
    };
    // Carry counts on from the start of the field: day 30 of a 29-day February is March 1, month 0
    // is December of the year before, and day 0 is the last day of the month before. An offset is
    // subtracted to reach UTC, so 21:30+03:00 is 18:30 and 01:00-05:30 is 06:30, and 01:00+03 on
    // March 1 falls back to 22:00 on February 29.
    const Case cases[] = {
        {"2024-03-05", local(2024, 3, 5), 0},
        {"2024-03-05T18:30:00", local(2024, 3, 5, 18, 30), 0},
        {"2024-03-05 18:30", local(2024, 3, 5, 18, 30), 0},
        {"2024-03-05T18:30:00.5", local(2024, 3, 5, 18, 30, 0, 500), 0},
        {"2024-03-05T18:30:00.123456", local(2024, 3, 5, 18, 30, 0, 123), 456},
        {"2024-03-05T18:30:00,1234567", local(2024, 3, 5, 18, 30, 0, 123), 456},
        // calendar carry-over instead of rejection
        {"2024-02-30", local(2024, 3, 1), 0},
        {"2023-02-29", local(2023, 3, 1), 0},
        {"2024-13-01", local(2025, 1, 1), 0},
        {"2024-01-32", local(2024, 2, 1), 0},
        {"2024-00-10", local(2023, 12, 10), 0},
        {"2024-03-00", local(2024, 2, 29), 0},
        {"2024-12-31T24:00:00", local(2025, 1, 1), 0},
        {"2024-03-05T23:59:60", local(2024, 3, 6), 0},
        // a zone makes it that instant as a UTC value
        {"2024-03-05T18:30:00Z", utc(2024, 3, 5, 18, 30), 0},
        {"2024-03-05T21:30:00+03:00", utc(2024, 3, 5, 18, 30), 0},
        {"2024-03-05T21:30:00+0300", utc(2024, 3, 5, 18, 30), 0},
        {"2024-03-05T01:00:00-05:30", utc(2024, 3, 5, 6, 30), 0},
        {"2024-03-01T01:00:00+03", utc(2024, 2, 29, 22, 0), 0},
        {"2024-03-05T18:30:00.250z", utc(2024, 3, 5, 18, 30, 0, 250), 0},
        {"2024-03-05 21:30:00 +03:00", utc(2024, 3, 5, 18, 30), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parseIsoDateTimeExact(QString::fromUtf8(c.text));
        // ASSERT leaves the test at once, because the lines below dereference the optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(sameDateTime(got->value, c.want));
        EXPECT_EQ(got->extraMicros, c.extraMicros);
    }
}

TEST(IsoDateParse, RejectsOtherShapes)
{
    // The date must be complete and the text may not have spaces at either end, although a space
    // before a numeric offset is accepted above. Full-width digits matter because QChar::isDigit
    // says yes to them, so a check built on it alone would let them in.
    for (const char *text : {"", "2024", "2024-03", "2024/03/05", "yarın", "2024-03-05T", "2024-03-05T18", "24-03-05",
                             "2024-03-05T18:30:00+3", " 2024-03-05", "2024-03-05 ", "2024-03-05T18:30:00 ",
                             "2024-03-05T18:30:00 GMT", "Tue, 05 Mar 2024 10:00:00 GMT",
                             "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-03-05" /* full-width digits */}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIsoDateTime(QString::fromUtf8(text)).has_value());
    }
}

TEST(IsoDateParse, ZonelessValueCanBeReadAsUtc)
{
    // The second argument decides the spec for text without a zone; left out, such text is read as
    // local time.
    EXPECT_TRUE(sameDateTime(*parseIsoDateTime("2024-03-05T18:30:00", Qt::UTC), utc(2024, 3, 5, 18, 30)));
    // a zone still decides when there is one
    EXPECT_TRUE(sameDateTime(*parseIsoDateTime("2024-03-05T21:30:00+03:00", Qt::UTC), utc(2024, 3, 5, 18, 30)));
}

TEST(IsoDateParse, HugeFieldsGiveNothingInsteadOfOverflowing)
{
    // The extremes go in as year, month and seconds in turn. Signed overflow is undefined in C++,
    // so the range has to be checked before the arithmetic, and an empty optional reports it.
    EXPECT_FALSE(dateTimeWithCarry(std::numeric_limits<qint64>::max(), 1, 1).has_value());
    EXPECT_FALSE(dateTimeWithCarry(2024, std::numeric_limits<qint64>::min(), 1).has_value());
    EXPECT_FALSE(dateTimeWithCarry(2024, 1, 1, 0, 0, std::numeric_limits<qint64>::max()).has_value());
    // still far inside: year 5 with day 2024 carried over
    EXPECT_EQ(dateTimeWithCarry(5, 3, 2024)->date(), QDate(5, 3, 1).addDays(2023));
}

TEST(IsoDateFormat, StoredForm)
{
    // Three fraction digits are written even for 7 ms, and a Z marks UTC.
    EXPECT_EQ(formatIsoDateTime(utc(2024, 3, 5, 18, 30, 0, 7)), "2024-03-05T18:30:00.007Z");
    EXPECT_EQ(formatIsoDateTime(local(2024, 3, 5, 18, 30)), "2024-03-05T18:30:00.000");
    // Nonzero extra microseconds add three digits after the milliseconds: 123 and 456 become
    // .123456.
    EXPECT_EQ(formatIsoDateTime(utc(2024, 3, 5, 18, 30, 0, 123), 456), "2024-03-05T18:30:00.123456Z");
    EXPECT_EQ(formatIsoDateTime(local(987, 1, 2)), "0987-01-02T00:00:00.000");
    // an offset value is written as its UTC instant, never with the offset
    const QDateTime offset(QDate(2024, 3, 5), QTime(21, 30), Qt::OffsetFromUTC, 3 * 3600);
    EXPECT_EQ(formatIsoDateTime(offset), "2024-03-05T18:30:00.000Z");
    // An invalid QDateTime becomes an empty string, which the parser refuses in turn.
    EXPECT_EQ(formatIsoDateTime(QDateTime()), "");
}

TEST(IsoDateFormat, ReadsBackWhatItWrites)
{
    // The year 12345 has five digits and -44 has a sign, so the reader has to accept more than the
    // plain four-digit year when the writer produces it.
    const IsoDateTime values[] = {
        {utc(2024, 3, 5, 18, 30, 0, 123), 456},
        {local(2024, 7, 1, 12, 0, 0, 1), 0},
        {local(1, 1, 1), 0},
        {utc(12345, 6, 7, 8, 9, 10), 0},
        {QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC), 0},
    };
    for (const IsoDateTime &v : values) {
        const QString text = formatIsoDateTime(v);
        SCOPED_TRACE(text.toStdString());
        const auto back = parseIsoDateTimeExact(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(sameDateTime(back->value, v.value));
        EXPECT_EQ(back->extraMicros, v.extraMicros);
    }
}

TEST(IsoDateZones, LocalTimeInADaylightSavingGapIsStillADate)
{
    // 2024-03-10 02:30 does not exist in New York; elsewhere it is an ordinary time.
    const auto got = parseIsoDateTime("2024-03-10T02:30:00");
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->isValid());
    EXPECT_EQ(got->date(), QDate(2024, 3, 10));
    EXPECT_EQ(got->timeSpec(), Qt::LocalTime);
    // Exact instants depend on the zone of the process, so this check runs when TZ names New York
    // and is skipped elsewhere.
    if (qgetenv("TZ") == "America/New_York") {
        EXPECT_EQ(got->toUTC(), utc(2024, 3, 10, 7, 30)); // 02:30 EST counted on: 03:30 EDT
    }
}

TEST(IsoDateZones, LocalValuesFollowTheZoneOfTheMachine)
{
    const QDateTime summer = *parseIsoDateTime("2024-07-01T12:00:00");
    const QDateTime winter = *parseIsoDateTime("2024-01-01T12:00:00");
    if (qgetenv("TZ") == "Europe/Istanbul") {
        // Istanbul is at UTC+3 in both seasons, so noon is 09:00 UTC twice.
        EXPECT_EQ(summer.toUTC(), utc(2024, 7, 1, 9, 0));
        EXPECT_EQ(winter.toUTC(), utc(2024, 1, 1, 9, 0));
    } else if (qgetenv("TZ") == "America/New_York") {
        // New York is at UTC-4 in July and UTC-5 in January, so the same noon becomes 16:00 and
        // then 17:00 UTC.
        EXPECT_EQ(summer.toUTC(), utc(2024, 7, 1, 16, 0));
        EXPECT_EQ(winter.toUTC(), utc(2024, 1, 1, 17, 0));
    }
}
