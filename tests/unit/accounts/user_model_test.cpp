/*
 * Pins the JSON form of a user: key order, time format, defaults and which inputs are refused.
 * Most tests parse a literal text, build a User from it and compare fields or the text written
 * back. Two of them change process-wide state, the clock or the time zone, and put it back before
 * they end, because later tests in the same process share it.
 */
#include "models/user_model.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

namespace {
Json parse(const char *text)
{
    return Json::parse(text);
}
} // namespace

TEST(UserModel, WritesTheNineKeysInOrderAndReadsThemBack)
{
    User u;
    u.id = "user_1741183620000";
    u.username = "Ayşe";
    u.email = "ayse@example.com";
    u.favorites = {1, 2};
    u.createdAt = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 0, 120)); // local
    const Json j = u.toJson();
    EXPECT_EQ(j.dump(), R"({"id":"user_1741183620000","username":"Ayşe","email":"ayse@example.com",)"
                        R"("avatarUrl":"","favorites":[1,2],"watchlist":[],"watchHistory":[],)"
                        R"("createdAt":"2025-03-05T14:07:00.120","isGuest":false})");
    EXPECT_EQ(User::fromJson(j), u);
}

TEST(UserModel, KeepsMicrosecondsAndWritesUtcAsLocalTime)
{
    User u = User::fromJson(parse(R"({"id":"1","username":"a","email":"e","createdAt":"2025-03-05T14:07:00.123456"})"));
    // QDateTime stops at milliseconds, so .123456 compares equal to 123 ms. The check below shows
    // that the last three digits still survive the round trip.
    EXPECT_EQ(u.createdAt, QDateTime(QDate(2025, 3, 5), QTime(14, 7, 0, 123)));
    EXPECT_EQ(u.toJson()["createdAt"], "2025-03-05T14:07:00.123456");

    // Tests run with TZ=Europe/Istanbul (UTC+3).
    u = User::fromJson(parse(R"({"id":"1","username":"a","email":"e","createdAt":"2025-03-05T11:07:00Z"})"));
    EXPECT_EQ(u.toJson()["createdAt"], "2025-03-05T14:07:00.000");
    u = User::fromJson(parse(R"({"id":"1","username":"a","email":"e","createdAt":"2025-03-05T14:07:00+02:00"})"));
    // 14:07 at +02:00 is 12:07 UTC. Comparing in UTC keeps the check independent of the zone the
    // tests run in.
    EXPECT_EQ(u.createdAt.toUTC(), QDateTime(QDate(2025, 3, 5), QTime(12, 7), Qt::UTC));
}

TEST(UserModel, ZonelessTimeInADaylightSavingGapStillParses)
{
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library rereads TZ on tzset, so each change of the variable is followed by a call.
    tzset();
    const User u = User::fromJson(parse(R"({"id":"1","username":"a","email":"e","createdAt":"2025-03-30T02:30:00"})"));
    EXPECT_TRUE(u.createdAt.isValid());
    // Berlin clocks jump from 02:00 to 03:00 that night, so 02:30 does not exist. Taken with the
    // offset before the jump, UTC+1, it becomes 01:30 UTC.
    EXPECT_EQ(u.createdAt.toUTC(), QDateTime(QDate(2025, 3, 30), QTime(1, 30), Qt::UTC));
    qputenv("TZ", saved);
    tzset();
}

TEST(UserModel, MissingOrNullOptionalsTakeTheirDefaults)
{
    // A null createdAt falls back to the current time, which is pinned here so that it can be
    // compared exactly.
    Clock::setNow([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    const User u = User::fromJson(parse(R"({"id":42,"username":"a","email":"e","avatarUrl":null,
        "favorites":null,"createdAt":null,"isGuest":null})"));
    Clock::setNow({});
    EXPECT_EQ(u.id, "42");
    EXPECT_EQ(u.avatarUrl, "");
    EXPECT_TRUE(u.favorites.isEmpty() && u.watchlist.isEmpty() && u.watchHistory.isEmpty());
    EXPECT_EQ(u.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_FALSE(u.isGuest);
}

TEST(UserModel, AValueOfAnotherTypeMakesReadingFail)
{
    // The rows are valid JSON, so the error comes from fromJson and not from the parser. Null is
    // refused for email although avatarUrl accepts it.
    const char *bad[] = {
        R"({"username":"a","email":"e"})", // id missing
        R"({"id":true,"username":"a","email":"e"})",
        R"({"id":"1","username":5,"email":"e"})",
        R"({"id":"1","email":"e"})",
        R"({"id":"1","username":"a","email":null})",
        R"({"id":"1","username":"a","email":"e","avatarUrl":3})",
        R"({"id":"1","username":"a","email":"e","favorites":[1,"2"]})",
        R"({"id":"1","username":"a","email":"e","watchlist":[1.5]})",
        R"({"id":"1","username":"a","email":"e","watchHistory":{}})",
        R"({"id":"1","username":"a","email":"e","createdAt":1741183620000})",
        R"({"id":"1","username":"a","email":"e","createdAt":"dün"})",
        R"({"id":"1","username":"a","email":"e","isGuest":"true"})",
        R"([])",
    };
    for (const char *text : bad)
        EXPECT_THROW(User::fromJson(parse(text)), UserFormatError) << text;
}
