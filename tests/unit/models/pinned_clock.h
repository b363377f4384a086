/*
 * Gives date tests a fixed current time, short builders for local and UTC values, and a strict
 * comparison. SetUp pins the clock before the test body runs, so code that falls back to the
 * current time yields exactly pinned().
 */
#pragma once
#include "support/test_environment.h"
#include "utils/clock.h"

#include <QDateTime>
#include <gtest/gtest.h>

// Pins Clock::now() so that "now" results can be told apart from real dates.
class PinnedClock : public ::testing::Test {
protected:
    // Given in UTC so that it is the same instant in whatever zone the tests run.
    static QDateTime pinned() { return QDateTime(QDate(2030, 6, 15), QTime(12, 0, 0), Qt::UTC); }
    void SetUp() override { env.pinNow(pinned()); }
    TestEnvironment env;
    // Compares instants, so a local copy of the pinned time also counts.
    static bool isNow(const QDateTime &v) { return v == pinned(); }
    static QDateTime local(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::LocalTime);
    }
    static QDateTime utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
    {
        return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms), Qt::UTC);
    }
    static bool inDstZone() { return qgetenv("TZ") == "America/New_York"; }
    static bool inIstanbul() { return qgetenv("TZ") == "Europe/Istanbul"; }
};

// Same value and the same kind (local stays local, UTC stays UTC).
inline ::testing::AssertionResult sameDateTime(const QDateTime &got, const QDateTime &want)
{
    // operator== ignores the time spec, hence the second condition.
    if (got == want && got.timeSpec() == want.timeSpec())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toString(Qt::ISODateWithMs).toStdString() << " zone "
                                         << int(got.timeSpec()) << ", want "
                                         << want.toString(Qt::ISODateWithMs).toStdString() << " zone "
                                         << int(want.timeSpec());
}
