/*
 * Checks how JSON rows become latest-episode records, how server times are read, and how titles
 * and age texts come out of them. Rows run through fromJson, where keys fall back to one another,
 * wrong kinds raise and unreadable dates turn into the current time. The pinned clock makes that
 * last result recognisable, and it is also the reference point from which the ages are counted.
 */
#include "models/latest_episode.h"
#include "pinned_clock.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>

namespace {
Json J(const char *text)
{
    return Json::parse(text);
}
// Supplies the pinned clock and the inherited helpers utc, isNow, inIstanbul and inDstZone, which
// are protected and therefore reachable only from TEST_F bodies.
class LatestEpisodes : public PinnedClock {};
} // namespace

TEST_F(LatestEpisodes, SeriesRowKeysFallBack)
{
    const LatestEpisode a = LatestEpisode::fromJson(J(
        R"({"id":10,"series_id":3,"series_name":"Dizi","poster_path":"/p.jpg","season_number":2,
            "episode_number":5,"episode_name":"Final","episode_still_path":"/s.jpg",
            "video_updated_at":"2024-03-05 18:30:00"})"));
    EXPECT_EQ(a.id, 10);
    EXPECT_EQ(a.seriesId, 3);
    EXPECT_EQ(a.seriesName, "Dizi");
    EXPECT_EQ(a.posterPath, "/p.jpg"); // kept as sent
    EXPECT_EQ(a.episodeStillPath, QString("/s.jpg"));
    // QDateTime equality compares instants, so this holds although the stored value is in local
    // time.
    EXPECT_EQ(a.updatedAt, utc(2024, 3, 5, 18, 30));
    EXPECT_EQ(a.formattedTitle(), "Dizi 2. Sezon 5. Bölüm - Final");

    // an all-episodes row of an anime: the anime keys fill the show fields
    const LatestEpisode b
        = LatestEpisode::fromJson(J(R"({"episode_id":11,"id":10,"anime_id":4,"anime_name":"Anime","name":"Bölüm adı",
              "still_path":"/t.jpg","updated_at":"2024-03-05T18:30:00Z"})"));
    // episode_id outranks id when a row has both, so 11 wins over 10.
    EXPECT_EQ(b.id, 11);
    EXPECT_EQ(b.seriesId, 4);
    EXPECT_EQ(b.seriesName, "Anime");
    EXPECT_EQ(b.episodeName, "Bölüm adı");
    EXPECT_EQ(b.episodeStillPath, QString("/t.jpg"));
    EXPECT_EQ(b.updatedAt, utc(2024, 3, 5, 18, 30));

    // With no keys at all, numbers become 0, names become empty, the still path stays unset and
    // the date becomes the current time.
    const LatestEpisode empty = LatestEpisode::fromJson(J("{}"));
    EXPECT_EQ(empty.id, 0);
    EXPECT_EQ(empty.episodeNumber, 0);
    EXPECT_EQ(empty.seriesName, "");
    EXPECT_FALSE(empty.episodeStillPath.has_value());
    EXPECT_TRUE(isNow(empty.updatedAt));
    // The empty series name still contributes its separating space, while an empty episode name
    // drops the " - " part altogether.
    EXPECT_EQ(empty.formattedTitle(), " 0. Sezon 0. Bölüm");
}

TEST_F(LatestEpisodes, AnimeRowKnowsOnlyItsOwnKeys)
{
    // The row carries the series keys and the fallback keys next to the anime ones, so a value
    // taken from the wrong key would show up below.
    const LatestAnimeEpisode a = LatestAnimeEpisode::fromJson(
        J(R"({"id":10,"series_id":3,"series_name":"X","anime_id":4,"anime_name":"Anime","name":"yok",
              "season_number":1,"episode_number":2,"still_path":"/s.jpg","updated_at":"2020-01-01T00:00:00Z"})"));
    EXPECT_EQ(a.id, 10);
    EXPECT_EQ(a.animeId, 4);
    EXPECT_EQ(a.animeName, "Anime");
    EXPECT_EQ(a.episodeName, "");
    EXPECT_FALSE(a.episodeStillPath.has_value());
    // The row's updated_at is from 2020, so getting the pinned time proves that this key is not
    // consulted.
    EXPECT_TRUE(isNow(a.updatedAt));
    EXPECT_EQ(a.formattedTitle(), "Anime 1. Sezon 2. Bölüm");
    EXPECT_EQ(LatestAnimeEpisode::fromJson(J(R"({"episode_id":11,"id":10})")).id, 11);
}

TEST_F(LatestEpisodes, WrongKindsRaise)
{
    // Both record types must refuse each of these rows. Numbers have to be JSON integers, so 5.0
    // fails although it is whole, and 18446744073709551615 fails because it does not fit a signed
    // 64-bit id. The last two rows are not objects.
    const char *rows[] = {
        R"({"episode_number":"5"})",
        R"({"episode_number":5.0})",
        R"({"season_number":true})",
        R"({"id":"10"})",
        R"({"anime_id":3.5})",
        R"({"episode_id":18446744073709551615})",
        R"({"anime_name":5})",
        R"({"poster_path":[]})",
        R"({"episode_name":{}})",
        R"({"episode_still_path":1})",
        R"([])",
        R"(null)",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(LatestEpisode::fromJson(J(row)), TypeMismatchError);
        EXPECT_THROW(LatestAnimeEpisode::fromJson(J(row)), TypeMismatchError);
    }
    // the series keys, and the fallback keys, are checked too; a null falls back
    EXPECT_THROW(LatestEpisode::fromJson(J(R"({"series_id":3.5})")), TypeMismatchError);
    EXPECT_THROW(LatestEpisode::fromJson(J(R"({"series_name":5})")), TypeMismatchError);
    EXPECT_THROW(LatestEpisode::fromJson(J(R"({"still_path":5})")), TypeMismatchError);
    // The null series_id passes the choice on to anime_id, whose text value then raises.
    EXPECT_THROW(LatestEpisode::fromJson(J(R"({"series_id":null,"anime_id":"4"})")), TypeMismatchError);
    EXPECT_EQ(LatestEpisode::fromJson(J(R"({"episode_id":null,"id":10})")).id, 10);
    // an unreadable date never raises
    EXPECT_NO_THROW(LatestEpisode::fromJson(J(R"({"video_updated_at":{"a":1}})")));
    // This id is 2^53 + 1, which a double can't hold; a detour through floating point would return
    // a value one lower.
    EXPECT_EQ(LatestEpisode::fromJson(J(R"({"id":9007199254740993})")).id, 9007199254740993);
}

TEST_F(LatestEpisodes, ServerTimesWithoutZoneAreUtc)
{
    struct Case {
        const char *value;
        QDateTime want; // invalid: now
    };
    // Text without a zone is taken as UTC here, unlike the default of parseIsoDateTime, and
    // surrounding spaces are tolerated. Day overflow still carries, so February 30 becomes March
    // 1. Values that are not readable date text, including a bare number, fall back to the current
    // time.
    const Case cases[] = {
        {R"("2024-03-05 18:30:00")", utc(2024, 3, 5, 18, 30)},
        {R"("  2024-03-05 18:30:00  ")", utc(2024, 3, 5, 18, 30)},
        {R"("2024-03-05T18:30:00")", utc(2024, 3, 5, 18, 30)},
        {R"("2024-03-05T18:30:00Z")", utc(2024, 3, 5, 18, 30)},
        {R"("2024-03-05T18:30:00.750Z")", utc(2024, 3, 5, 18, 30, 0, 750)}, // zoned: kept
        {R"("2024-03-05 18:30:00.750")", utc(2024, 3, 5, 18, 30)},          // zone-less: dropped
        {R"("2024-03-05T21:30:00+03:00")", utc(2024, 3, 5, 18, 30)},
        {R"("2024-03-05 21:30:00+03:00")", utc(2024, 3, 5, 18, 30)},
        {R"("2024-02-30 10:00:00")", utc(2024, 3, 1, 10, 0)},
        {R"("2024-03-05")", utc(2024, 3, 5)},
        {R"("Tue, 05 Mar 2024 10:00:00 GMT")", {}},
        {R"("yarın")", {}},
        {R"("")", {}},
        {R"("   ")", {}},
        {"1709663400", {}},
        {"null", {}},
        {"true", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const Json value = J(c.value);
        const QDateTime got = readServerDateTime(&value);
        // The result is in local time whichever way it was obtained, the fallback included.
        EXPECT_EQ(got.timeSpec(), Qt::LocalTime);
        if (c.want.isValid())
            EXPECT_EQ(got, c.want);
        else
            EXPECT_TRUE(isNow(got));
    }
    // A null pointer is accepted and gives the current time as well.
    EXPECT_TRUE(isNow(readServerDateTime(nullptr)));
    // shown in local time
    const Json value = J(R"("2024-03-05 18:30:00")");
    const QDateTime shown = readServerDateTime(&value);
    // 18:30 UTC plus three hours is 21:30 in Istanbul.
    if (inIstanbul()) {
        EXPECT_EQ(shown.time(), QTime(21, 30));
    }
    // In New York 18:30 UTC is 13:30 in early March at UTC-5 and 14:30 in July at UTC-4, so a
    // fixed offset would fail one of the two.
    if (inDstZone()) {
        EXPECT_EQ(shown.time(), QTime(13, 30));
        const Json summer = J(R"("2024-07-05 18:30:00")");
        EXPECT_EQ(readServerDateTime(&summer).time(), QTime(14, 30));
    }
}

TEST_F(LatestEpisodes, AgeTexts)
{
    const QDateTime now = pinned();
    struct Case {
        qint64 agoSeconds;
        const char *want;
    };
    // The largest unit that fits is used and the rest is cut off, never rounded: 86399 seconds are
    // 23 h 59 min 59 s and read as 23 hours, one second more reads as a day. Under 60 seconds, and
    // for negative ages, the text is "Yeni".
    const Case cases[] = {
        {3 * 86400 + 5 * 3600, "3 gün önce"},
        {86400, "1 gün önce"},
        {86399, "23 saat önce"},
        {3600, "1 saat önce"},
        {3599, "59 dakika önce"},
        {59 * 60, "59 dakika önce"},
        {60, "1 dakika önce"},
        {59, "Yeni"},
        {45, "Yeni"},
        {0, "Yeni"},
        {-3 * 86400, "Yeni"}, // a time in the future
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agoSeconds);
        LatestEpisode e;
        // Converted to local time like the values readServerDateTime returns; the instant, and so
        // the age, stays the same.
        e.updatedAt = now.addSecs(-c.agoSeconds).toLocalTime();
        EXPECT_EQ(e.updateTimeFormatted(), QString::fromUtf8(c.want));
        LatestAnimeEpisode a;
        a.updatedAt = e.updatedAt;
        EXPECT_EQ(a.updateTimeFormatted(), QString::fromUtf8(c.want));
    }
}

TEST_F(LatestEpisodes, AgeCountsRealElapsedTimeAcrossADaylightSavingChange)
{
    // 2024-03-10 00:30 local -> 2024-03-11 00:00 local is 22.5 h in New York (spring forward), 23.5 h elsewhere.
    Clock::setNow([] { return QDateTime(QDate(2024, 3, 11), QTime(0, 0), Qt::LocalTime); });
    LatestEpisode e;
    e.updatedAt = QDateTime(QDate(2024, 3, 10), QTime(0, 30), Qt::LocalTime);
    // Subtracting the wall-clock fields would give 23.5 hours in both places. Counting elapsed
    // seconds takes off the skipped hour, and 22.5 is cut to 22.
    EXPECT_EQ(e.updateTimeFormatted(), inDstZone() ? "22 saat önce" : "23 saat önce");
}
