/*
 * Converts between date-time texts and QDateTime by plain integer calendar arithmetic. The parser
 * splits the text with one regular expression, moves any offset into the minutes and lets
 * dateTimeWithCarry normalise every field into a day number and a time of day. The formatter
 * writes texts the same parser accepts. Microseconds below the millisecond are split off before
 * the QDateTime is built and are passed back separately.
 */
#include "utils/iso_date.h"

#include <QRegularExpression>
#include <cstdlib>

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 /
    // 12 gives 0, floored to -1. Without this, dates and times before a boundary would carry the
    // wrong way.
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, astronomical year numbering (year 0 exists).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Years are counted from March here, which puts the leap day at the end of the year; January
    // and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0, 1 April (153 + 2) / 5 = 31, 1 January
    // 306.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years. For 1970-01-01, era 4 and doe 135080 give 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

constexpr qint64 kJulianDayOfEpoch = 2440588;
constexpr qint64 kMsPerDay = 86400000;

bool within(qint64 v, qint64 limit)
{
    return v >= -limit && v <= limit;
}

} // namespace

std::optional<QDateTime> dateTimeWithCarry(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                           qint64 second, qint64 msec, Qt::TimeSpec timeSpec)
{
    // Bounds keep every step below inside 64 bits; anything near them is far outside QDateTime anyway.
    if (!within(year, 1'000'000'000) || !within(month, 1'000'000'000) || !within(day, 1'000'000'000'000)
        || !within(hour, 1'000'000'000) || !within(minute, 10'000'000'000) || !within(second, 1'000'000'000'000)
        || !within(msec, 1'000'000'000'000'000))
        return std::nullopt;
    // Months are counted from 0 so that floorDiv can carry them: month 13 of 2024 gives 24300,
    // which is year 2025, month 1; month 0 gives 24287, which is year 2023, month 12.
    const qint64 totalMonths = year * 12 + (month - 1);
    const qint64 y = floorDiv(totalMonths, 12);
    const qint64 m = totalMonths - y * 12 + 1;
    const qint64 timeMs = hour * 3600000 + minute * 60000 + second * 1000 + msec;
    // The floor keeps msOfDay in 0..86399999 even for negative times: minute -30 gives a carry of
    // -1 and 84600000 ms, 23:30 of the day before.
    const qint64 dayCarry = floorDiv(timeMs, kMsPerDay);
    const qint64 msOfDay = timeMs - dayCarry * kMsPerDay;
    // Days are added to the first of the month, so any day number carries by itself: 2024-02-30 is
    // 1 February plus 29 days, 1 March.
    const qint64 days = daysFromCivil(y, m, 1) + (day - 1) + dayCarry;
    if (!within(days, 100'000'000'000)) // about 270 million years: QDateTime's own limit is near it
        return std::nullopt;
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    if (!date.isValid())
        return std::nullopt;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (timeSpec == Qt::UTC) {
        QDateTime result(date, time, Qt::UTC);
        if (!result.isValid())
            return std::nullopt;
        return result;
    }
    QDateTime result(date, time, Qt::LocalTime);
    if (!result.isValid()) {
        // A local time inside a daylight-saving gap: count the time of day on from midnight.
        const QDateTime midnight(date, QTime(0, 0), Qt::LocalTime);
        if (!midnight.isValid())
            return std::nullopt;
        // With clocks going from 02:00 to 03:00, 02:30 becomes midnight plus two and a half
        // elapsed hours, shown as 03:30.
        result = midnight.addMSecs(msOfDay);
        if (!result.isValid())
            return std::nullopt;
    }
    return result;
}

std::optional<IsoDateTime> parseIsoDateTimeExact(const QString &text, Qt::TimeSpec zonelessAs)
{
    // Groups 1 to 3 are the date, 4 to 7 the time and its fraction, 8 the "Z", and 9 to 11 the
    // offset's sign, hours and minutes. The code below reads them by number, so a new capturing
    // group would shift them.
    static const QRegularExpression re(QStringLiteral("^([+-]?[0-9]{4,6})-([0-9]{1,2})-([0-9]{1,2})"
                                                      "(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
                                                      "(?: ?([Zz])| ?([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A group that took no part reads as 0, so a bare date means midnight and an offset of "+03"
    // has no minutes.
    auto num = [&](int group) -> qint64 {
        const QStringView v = m.capturedView(group);
        return v.isEmpty() ? 0 : v.toLongLong();
    };
    qint64 micros = 0;
    if (m.hasCaptured(7)) {
        // Cut or padded to six digits: "5" becomes 500000 microseconds, and "1234567" becomes
        // 123456, split below into 123 ms and 456 left over.
        QString fraction = m.captured(7).left(6);
        while (fraction.size() < 6)
            fraction.append(QLatin1Char('0'));
        micros = fraction.toLongLong();
    }
    const bool zoned = m.hasCaptured(8) || m.hasCaptured(9);
    qint64 offsetMinutes = 0;
    if (m.hasCaptured(9)) {
        offsetMinutes = num(10) * 60 + num(11);
        if (m.capturedView(9) == QLatin1String("-"))
            offsetMinutes = -offsetMinutes;
    }
    // With a zone the fields are turned into UTC; without one, any zonelessAs other than Qt::UTC
    // is treated as local time.
    const Qt::TimeSpec timeSpec = zoned ? Qt::UTC : (zonelessAs == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    // The offset is subtracted to reach UTC and may push the minutes below zero: 01:00+03:00
    // passes minute -180 and carries back to 22:00 of the previous day.
    const auto value
        = dateTimeWithCarry(num(1), num(2), num(3), num(4), num(5) - offsetMinutes, num(6), micros / 1000, timeSpec);
    if (!value)
        return std::nullopt;
    return IsoDateTime {*value, int(micros % 1000)};
}

std::optional<QDateTime> parseIsoDateTime(const QString &text, Qt::TimeSpec zonelessAs)
{
    if (auto parsed = parseIsoDateTimeExact(text, zonelessAs))
        return parsed->value;
    return std::nullopt;
}

QString formatIsoDateTime(const QDateTime &value, int extraMicros)
{
    if (!value.isValid())
        return {};
    const bool local = value.timeSpec() == Qt::LocalTime;
    const QDateTime v = local ? value : value.toUTC();
    const QDate d = v.date();
    const QTime t = v.time();
    // QDate has no year 0; write astronomical years so that the parser reads them back.
    const qint64 year = d.year() < 0 ? qint64(d.year()) + 1 : d.year();
    QString out;
    if (year >= 0 && year <= 9999)
        out = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    else
        out = (year < 0 ? QStringLiteral("-") : QStringLiteral("+"))
              + QStringLiteral("%1").arg(std::llabs(year), 6, 10, QLatin1Char('0'));
    out += QStringLiteral("-%1-%2T%3:%4:%5.%6")
               .arg(d.month(), 2, 10, QLatin1Char('0'))
               .arg(d.day(), 2, 10, QLatin1Char('0'))
               .arg(t.hour(), 2, 10, QLatin1Char('0'))
               .arg(t.minute(), 2, 10, QLatin1Char('0'))
               .arg(t.second(), 2, 10, QLatin1Char('0'))
               .arg(t.msec(), 3, 10, QLatin1Char('0'));
    // A remainder outside 1..999 is left out, so the text then ends at the milliseconds.
    if (extraMicros > 0 && extraMicros < 1000)
        out += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
    if (!local)
        out += QLatin1Char('Z');
    return out;
}
