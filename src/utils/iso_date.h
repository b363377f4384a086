#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// Reading and writing the program's date-time texts.
//
// Accepted form (parseIsoDateTime):
//   [+-]YYYY[YY]-MM-DD, optionally followed by "T", "t" or one blank and a time HH:MM[:SS[.fraction]]
//   (a "," also separates the fraction), optionally followed by "Z"/"z" or an offset +HH[:MM] / -HH[MM].
//   Fields outside their range carry over as calendar arithmetic does: 2024-02-30 is 1 March 2024,
//   month 13 is January of the next year, 24:00 is midnight of the next day.
//   A value without a zone is a local time (Qt::LocalTime, or the timeSpec given by the caller); a value
//   with a zone is that instant as a Qt::UTC value. Fractions beyond microseconds are dropped.
//
// Stored form (formatIsoDateTime), shared by every record the program keeps:
//   "YYYY-MM-DDTHH:MM:SS.mmm", then three more digits of microseconds when they are not zero, then
//   "Z" for a UTC value and nothing for a local value. A value held with another timeSpec (an offset or a
//   named zone) is written as its UTC instant with "Z", never with an offset.
//   Years outside 0..9999 are written with a sign and six digits, so they read back.
//
// QDateTime keeps milliseconds only; the microsecond remainder (0..999) travels beside it.
struct IsoDateTime {
    QDateTime value;
    int extraMicros = 0; // microseconds below the millisecond, 0..999
};

// Full form: keeps the microsecond remainder. std::nullopt when the text is not in the accepted form
// or lies outside the range QDateTime can hold.
std::optional<IsoDateTime> parseIsoDateTimeExact(const QString &text, Qt::TimeSpec zonelessAs = Qt::LocalTime);
// Convenience: the QDateTime alone.
std::optional<QDateTime> parseIsoDateTime(const QString &text, Qt::TimeSpec zonelessAs = Qt::LocalTime);

QString formatIsoDateTime(const QDateTime &value, int extraMicros = 0);
inline QString formatIsoDateTime(const IsoDateTime &value)
{
    return formatIsoDateTime(value.value, value.extraMicros);
}

// A date-time built from calendar fields with carry-over (month 13, day 0, day 32, hour 25 ...),
// as a value of the given timeSpec (Qt::LocalTime or Qt::UTC). std::nullopt when the result is out of
// QDateTime's range or a field is absurdly large.
std::optional<QDateTime> dateTimeWithCarry(qint64 year, qint64 month, qint64 day, qint64 hour = 0, qint64 minute = 0,
                                           qint64 second = 0, qint64 msec = 0, Qt::TimeSpec timeSpec = Qt::LocalTime);
