/*
 * Checks how Content is read from loosely shaped JSON, written back with toJson and copied. Tables
 * of small JSON texts go through Content::fromJson, and the getters are compared with the expected
 * values. The fixture pins the clock, because an unusable release date becomes the current time,
 * and overrides the image base URL, which is shared static state and has to be cleared after each
 * test. Texts and flags of the wrong kind raise TypeMismatchError, while numbers, ratings and cast
 * lists fall back to a default.
 */
#include "config/app_config.h"
#include "models/content.h"
#include "pinned_clock.h"
#include "utils/json_read.h"

#include <gtest/gtest.h>
#include <limits>

// Records are built with designated initializers that leave the other extras at their defaults,
// which GCC 12 reports as missing initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Json::parse throws on malformed text, so a typing slip in a table stops the test instead of
// passing as an odd value.
Json J(const char *text)
{
    return Json::parse(text);
}

const QString kBase = QStringLiteral("https://img.test");

class ContentRead : public PinnedClock {
protected:
    // The base SetUp is called by hand because this override hides it; without that call the clock
    // would not be prepared for the date tests.
    void SetUp() override
    {
        PinnedClock::SetUp();
        Content::setTmdbImageBaseUrl(kBase);
    }
    // Passing nullopt drops the override. If it stayed set, the later test that compares the base
    // URL with AppConfig would still see the test address.
    void TearDown() override { Content::setTmdbImageBaseUrl(std::nullopt); }
};

} // namespace

// A non-empty type from the caller settles the matter even when it is unknown: "Series" differs
// from "series" by case, so it gives movie and the map's own "type" is not consulted. The map's
// "type" counts only when the caller passes an empty text.
TEST_F(ContentRead, TypeGivenByTheCallerWins)
{
    struct Case {
        const char *typeText;
        const char *map;
        ContentType want;
    };
    const Case cases[] = {
        {"movie", R"({"type":"anime"})", ContentType::movie},
        {"series", R"({"type":"movie"})", ContentType::series},
        {"anime", R"({})", ContentType::anime},
        {"Series", R"({"type":"series"})", ContentType::movie}, // unknown given text: movie
        {"", R"({"type":"Movie"})", ContentType::movie},
        {"", R"({"type":"series"})", ContentType::series},
        {"", R"({"type":"anime"})", ContentType::anime},
        {"", R"({"type":null})", ContentType::movie},
        {"", R"({"type":2})", ContentType::movie},
        {"", R"({"data":{"type":"anime"}})", ContentType::movie}, // never read from "data"
    };
    // SCOPED_TRACE adds the row's input to a failure message, which otherwise would not tell which
    // row of the table failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typeText) + " " + c.map);
        EXPECT_EQ(Content::fromJson(J(c.map), c.typeText).type(), c.want);
    }
}

TEST_F(ContentRead, InnerDataMapHoldsFieldsButGenresComeFromOutside)
{
    // When "data" is a map, title and id come from it, giving "A" and 7. The genres still come
    // from the outer map, so "Korku" is passed over.
    const Content c = Content::fromJson(
        J(R"({"title":"outer","genres":"Dram, Komedi","data":{"title":"A","genres":"Korku","id":7}})"), "movie");
    EXPECT_EQ(c.title(), "A");
    EXPECT_EQ(c.id(), 7);
    EXPECT_EQ(c.genres(), QStringList({"Dram", "Komedi"}));
    // a "data" that is no map is ignored
    EXPECT_EQ(Content::fromJson(J(R"({"title":"outer","data":[1]})"), "movie").title(), "outer");
}

// A text is split at commas and each piece trimmed, with empty pieces kept: " a ,, b " gives a, an
// empty text and b. In a list the first element decides the reading: a map means names are
// collected and missing, null or empty ones skipped; otherwise each element gives its text form,
// so null becomes "null". Other kinds give an empty list.
TEST_F(ContentRead, GenreForms)
{
    struct Case {
        const char *genres;
        QStringList want;
    };
    const Case cases[] = {
        {R"("Dram, Komedi")", {"Dram", "Komedi"}},
        {R"("")", {""}},
        {R"(" a ,, b ")", {"a", "", "b"}},
        {R"([{"name":"Aksiyon"},{"name":""},{"id":3},{"name":null}])", {"Aksiyon"}},
        {R"([{"name":12}])", {"12"}},
        {R"([1, 2])", {"1", "2"}},
        {R"(["x", null, true])", {"x", "null", "true"}},
        {R"([])", {}},
        {R"(null)", {}},
        {R"(5)", {}},
        {R"({"name":"x"})", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.genres);
        Json map = Json::object();
        map["genres"] = J(c.genres);
        EXPECT_EQ(Content::fromJson(map, "movie").genres(), c.want);
    }
}

// The type picks which date key is tried first: with both keys present, a series takes
// "first_air_date" and a movie "release_date". The text is then tried in several shapes, and
// "year" is used when the date text is empty or absent. That year must be a JSON integer: 1999
// works, while "1999" and 1999.0 give the current time.
TEST_F(ContentRead, ReleaseDateRules)
{
    struct Case {
        const char *map;
        const char *type;
        QDateTime want; // invalid means "now"
    };
    // A default-constructed QDateTime is invalid, which makes it a marker that cannot be confused
    // with a real expected date.
    const QDateTime now;
    // Days past the month's end carry over: 2024 is a leap year, so 30 February becomes 1 March.
    // In the comma form the pieces between blanks are day, month and year, and an unreadable one
    // becomes 1, January or 2030. So "32 Foo 2024" is 32 January, that is 1 February. A doubled
    // blank adds an empty piece, which puts "05" in the month's place and "Mar" in the year's.
    const Case cases[] = {
        {R"({"first_air_date":"2019-04-14","release_date":"2020-01-01"})", "series", local(2019, 4, 14)},
        {R"({"first_air_date":"2019-04-14","release_date":"2020-01-01"})", "movie", local(2020, 1, 1)},
        {R"({"air_date":"2018-05-06"})", "anime", local(2018, 5, 6)},
        {R"({"release_date":"2024-02-30"})", "movie", local(2024, 3, 1)},
        {R"({"release_date":"2024-03-05T21:30:00+03:00"})", "movie", utc(2024, 3, 5, 18, 30)},
        {R"({"release_date":"2024-03-05T18:30:00.000Z"})", "movie", utc(2024, 3, 5, 18, 30)},
        {R"({"release_date":"2024-03-05T18:30:00"})", "movie", local(2024, 3, 5, 18, 30)},
        {R"({"release_date":"2024-99"})", "movie", now},
        {R"({"release_date":"Tarih: T"})", "movie", now},
        {R"({"release_date":"2024/3/5"})", "movie", local(2024, 3, 5)},
        {R"({"release_date":"2024/ 3 /5"})", "movie", local(2024, 3, 5)},
        {R"({"release_date":"2024/03"})", "movie", now},
        {R"({"release_date":"2024/3/x"})", "movie", now},
        {R"({"release_date":"99999999999999999999/1/1"})", "movie", now},
        {R"({"release_date":"999999999999/1/1"})", "movie", now},
        {R"({"release_date":"Tue, 05 Mar 2024 10:00:00 GMT"})", "movie", local(2024, 3, 5)},
        {R"({"release_date":"Tue, 32 Foo 2024 10:00:00 GMT"})", "movie", local(2024, 2, 1)},
        {R"({"release_date":"Tue, xx Mar yyyy 10:00:00 GMT"})", "movie", local(2030, 3, 1)},
        {R"({"release_date":"Tue,  05 Mar 2024 GMT"})", "movie", local(2030, 1, 1)}, // double blank shifts pieces
        {R"({"release_date":"05 Mar 2024 GMT"})", "movie", now},
        {R"({"release_date":"2024"})", "movie", local(2024, 1, 1)},
        {R"({"release_date":" 2024 "})", "movie", local(2024, 1, 1)},
        {R"({"release_date":"yakında"})", "movie", now},
        {R"({"release_date":"","year":1999})", "movie", local(1999, 1, 1)},
        {R"({"release_date":"","year":"1999"})", "movie", now},
        {R"({"release_date":"","year":1999.0})", "movie", now},
        {R"({"release_date":"","year":1e300})", "movie", now},
        {R"({"release_date":"","year":9223372036854775807})", "movie", now},
        {R"({"release_date":""})", "movie", now},
        {R"({"year":2001})", "movie", local(2001, 1, 1)},
        // a present empty text stops the fallback and goes to "year"
        {R"({"release_date":"","first_air_date":"2019-04-14","year":2000})", "movie", local(2000, 1, 1)},
        {R"({"release_date":2024})", "movie", now},
        {R"({"release_date":["2024-01-01"]})", "movie", now},
        {R"({"data":{"release_date":"2011-11-11"},"release_date":"2000-01-01"})", "movie", local(2011, 11, 11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        const QDateTime got = Content::fromJson(J(c.map), c.type).releaseDate();
        // A valid date is compared exactly; the marker asks instead whether the result is the
        // pinned current time.
        if (c.want.isValid())
            EXPECT_TRUE(sameDateTime(got, c.want));
        else
            EXPECT_TRUE(isNow(got)) << got.toString(Qt::ISODate).toStdString();
    }
    // year 5, month 3, day 2024: the day carries over into later years
    const QDateTime odd = Content::fromJson(J(R"({"release_date":"5/3/2024"})"), "movie").releaseDate();
    // Day 1 is already 1 March, so 2,023 days are added. Five years from 1 March of year 5 take
    // 1,826 of them, one leap day included, and the other 197 lead to 14 September of year 10.
    EXPECT_EQ(odd.date(), QDate(5, 3, 1).addDays(2023));
    EXPECT_EQ(odd.date().year(), 10);
}

// Posters are set to size w500 and backdrops to original. A relative path is appended as it
// stands, so "abc.jpg" without a slash gives "w500abc.jpg". In a full URL each size part after
// "/t/p/" is replaced, even when there are two. A null URL falls back to the path key, but a
// present empty one does not.
TEST_F(ContentRead, ImagePathsAreCompletedAndSizesRewritten)
{
    struct Case {
        const char *map;
        QString poster;
        QString backdrop;
    };
    const Case cases[] = {
        {R"({"poster_path":"/abc.jpg","backdrop_path":"/b.jpg"})", kBase + "/t/p/w500/abc.jpg",
         kBase + "/t/p/original/b.jpg"},
        {R"({"poster_path":"abc.jpg"})", kBase + "/t/p/w500abc.jpg", ""},
        {R"({"poster_url":"https://x.test/t/p/w185/a.jpg","backdrop_url":"https://x.test/t/p/w780/b.jpg"})",
         "https://x.test/t/p/w500/a.jpg", "https://x.test/t/p/original/b.jpg"},
        {R"({"poster_url":"http://x.test/t/p/w92/a/t/p/w342/b.jpg"})", "http://x.test/t/p/w500/a/t/p/w500/b.jpg", ""},
        {R"({"backdrop_url":"https://x.test/t/p/w500/b.jpg"})", "", "https://x.test/t/p/original/b.jpg"},
        {R"({"backdrop_url":"https://x.test/t/p/w1920/b.jpg"})", "", "https://x.test/t/p/original/b.jpg"},
        // only a lower-case "http" start counts as a full URL
        {R"({"poster_url":"HTTPS://x.test/a.jpg"})", kBase + "/t/p/w500HTTPS://x.test/a.jpg", ""},
        {R"({"poster_url":"httpfoo.jpg"})", "httpfoo.jpg", ""},
        {R"({"poster_url":"https://x.test/p.jpg","poster_path":"/q.jpg"})", "https://x.test/p.jpg", ""},
        {R"({"poster_url":null,"poster_path":"/q.jpg"})", kBase + "/t/p/w500/q.jpg", ""},
        {R"({"poster_url":"","poster_path":"/q.jpg"})", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        const Content content = Content::fromJson(J(c.map), "movie");
        EXPECT_EQ(content.posterUrl(), c.poster);
        EXPECT_EQ(content.backdropUrl(), c.backdrop);
    }
}

TEST_F(ContentRead, WholeNumbersAreCoercedWithoutOverflow)
{
    // The limits are named because numbers outside the qint64 range are clamped to them.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    struct Case {
        const char *id;
        qint64 want;
    };
    // Reals are cut towards zero, so -42.9 gives -42. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so it shows that integers do not pass through one. A number that is too large
    // is clamped, but a text that is too large gives 0, as does a text with anything besides a
    // sign, digits and outer white space.
    const Case cases[] = {
        {"42", 42},
        {R"("42")", 42},
        {R"(" 42 ")", 42},
        {R"("\t-7\n")", -7},
        {R"("+8")", 8},
        {"42.9", 42},
        {"-42.9", -42},
        {R"("4x")", 0},
        {R"("4 2")", 0},
        {R"("0x1F")", 0},
        {R"("4.0")", 0},
        {R"("")", 0},
        {R"("-")", 0},
        {"true", 0},
        {"null", 0},
        {"[]", 0},
        {"{}", 0},
        {"9007199254740993", 9007199254740993},
        {"1e300", kMax},
        {"-1e300", kMin},
        {"9.3e18", kMax},
        {"18446744073709551615", kMax},
        {"100000000000000000000000", kMax}, // parsed as a real
        {R"("99999999999999999999")", 0},
        {"-9223372036854775808", kMin},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Json map = Json::object();
        // The same value goes into two keys, so both fields are held to one conversion rule.
        map["id"] = J(c.id);
        map["views"] = J(c.id);
        const Content content = Content::fromJson(map, "movie");
        EXPECT_EQ(content.id(), c.want);
        EXPECT_EQ(content.views(), c.want);
    }
}

TEST_F(ContentRead, NumberFallbacksAndAlwaysPresentTmdbIdAndDuration)
{
    // An absent number reads as 0, so a reader of these getters cannot tell a missing value from a
    // real zero.
    const Content empty = Content::fromJson(J("{}"), "series");
    EXPECT_EQ(empty.tmdbId(), 0);
    EXPECT_EQ(empty.duration(), 0);
    EXPECT_EQ(empty.seasons(), 0);
    const Content c
        = Content::fromJson(J(R"({"tmdb_id":null,"tmdbId":"1399","runtime":48.5,"seasons":null,"number_of_seasons":null,
              "total_seasons":"8","episode_count":73})"),
                            "series");
    // A null key is passed over for the next spelling: "tmdb_id" is null, so "tmdbId" is used and
    // its text "1399" converted. Seasons skip two nulls before reaching "8".
    EXPECT_EQ(c.tmdbId(), 1399);
    EXPECT_EQ(c.duration(), 48);
    EXPECT_EQ(c.seasons(), 8);
    EXPECT_EQ(c.episodes(), 73);
}

// Texts are trimmed and must be a whole number with a decimal point, so "7,5" gives 0. Spelled-out
// NaN and infinity give 0 as well, and so does "1e999", which exceeds the range of a double. A
// rating is therefore finite whatever the text holds.
TEST_F(ContentRead, RatingFromNumbersAndTexts)
{
    struct Case {
        const char *rating;
        double want;
    };
    const Case cases[] = {
        {"7.5", 7.5},      {"8", 8.0},      {R"("7.5")", 7.5}, {R"(" 7.5 ")", 7.5},  {R"("1e1")", 10}, {R"("yok")", 0},
        {R"("7,5")", 0},   {R"("NaN")", 0}, {R"("nan")", 0},   {R"("Infinity")", 0}, {R"("inf")", 0},  {R"("-inf")", 0},
        {R"("1e999")", 0}, {"true", 0},     {"null", 0},       {"[7]", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rating);
        Json map = Json::object();
        map["rating"] = J(c.rating);
        EXPECT_DOUBLE_EQ(Content::fromJson(map, "movie").rating(), c.want);
    }
    // A null "rating" falls back to "vote_average", while an unreadable one gives 0.
    EXPECT_DOUBLE_EQ(Content::fromJson(J(R"({"rating":null,"vote_average":6.25})"), "movie").rating(), 6.25);
    // a value built in code, not parsed, can still be non-finite
    Json inf = Json::object();
    inf["rating"] = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(Content::fromJson(inf, "movie").rating(), 0.0);
}

// A row is kept when it is a map with a name or a character that is not null. Of the seven
// elements, the bare 5 and "x", the one with just an id and the one with two nulls drop out,
// leaving three in their original order.
TEST_F(ContentRead, CastRowsAreFiltered)
{
    const Content c = Content::fromJson(
        J(R"({"casts":[{"name":"A","id":1},5,{"character":"B"},{"id":3},{"name":null,"character":null},
                       "x",{"name":"C","character":null}]})"),
        "movie");
    ASSERT_TRUE(c.casts().has_value());
    // ASSERT stops the test here, since the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(c.casts()->size(), 3u);
    EXPECT_EQ((*c.casts())[0], J(R"({"name":"A","id":1})"));
    EXPECT_EQ((*c.casts())[1], J(R"({"character":"B"})"));
    EXPECT_EQ((*c.casts())[2]["name"], "C");
    EXPECT_FALSE(Content::fromJson(J(R"({"casts":{"name":"A"}})"), "movie").casts().has_value());
    EXPECT_FALSE(Content::fromJson(J(R"({"casts":null})"), "movie").casts().has_value());
    // An empty list is present but empty, whereas a value that is no list gives nullopt. Callers
    // can thus tell "no cast" from "cast not given".
    EXPECT_TRUE(Content::fromJson(J(R"({"casts":[]})"), "movie").casts()->empty());
}

TEST_F(ContentRead, TextsLinksTrailerAndFlags)
{
    const Content s = Content::fromJson(
        J(R"({"title":null,"name":"Dizi","original_name":"Orig","description":null,"overview":"Özet",
              "video_url":"","videos":[{"link":"https://v.test/1"}],"trailer":{"url":"https://t.test"},
              "isTopTen":true,"isNewRelease":null,"hasNewEpisodes":false})"),
        "series");
    // A null title counts as absent, so "name" is next, and it comes before "original_name".
    EXPECT_EQ(s.title(), "Dizi");
    EXPECT_EQ(s.description(), "Özet");
    EXPECT_EQ(s.videoUrl(), QString("")); // a present empty "video_url" is kept for series
    EXPECT_EQ(s.trailerUrl(), QString("https://t.test"));
    EXPECT_TRUE(s.isTopTen());
    EXPECT_FALSE(s.isNewRelease());
    EXPECT_FALSE(s.hasNewEpisodes());

    // With no "video_url" the link of the first video is taken, and a flat "trailer_url" comes
    // before the nested "trailer" map.
    const Content a = Content::fromJson(J(R"({"videos":[{"link":"https://v.test/1"},{"link":"x"}],
                                                "trailer_url":"https://t.test/u","trailer":{"url":"no"}})"),
                                        "anime");
    EXPECT_EQ(a.videoUrl(), QString("https://v.test/1"));
    EXPECT_EQ(a.trailerUrl(), QString("https://t.test/u"));
    // The search does not go past the first video: that element is 5, so the link in the second is
    // not used.
    EXPECT_FALSE(Content::fromJson(J(R"({"videos":[5,{"link":"x"}]})"), "anime").videoUrl().has_value());
    EXPECT_FALSE(Content::fromJson(J(R"({"videos":[{"link":null}]})"), "anime").videoUrl().has_value());
    EXPECT_FALSE(Content::fromJson(J(R"({"trailer":{}})"), "anime").trailerUrl().has_value());
    const Content empty = Content::fromJson(J("{}"), "movie");
    EXPECT_EQ(empty.title(), "");
    EXPECT_EQ(empty.description(), "");
    EXPECT_FALSE(empty.videoUrl().has_value());
    EXPECT_FALSE(empty.trailerUrl().has_value());
}

// Null lets a field fall back, but another value of the wrong kind raises, and flags accept
// neither 1 nor "true". In "genres" the first element is a map, so the later "b" has to be a map
// too. A record that is itself no map raises as well, null included.
TEST_F(ContentRead, WrongKindsRaiseWhereTheRecordCannotBeBuilt)
{
    struct Case {
        const char *map;
        const char *type;
    };
    const Case cases[] = {
        {R"({"title":5})", "movie"},
        {R"({"title":null,"name":["x"]})", "movie"},
        {R"({"description":{}})", "movie"},
        {R"({"poster_path":3})", "movie"},
        {R"({"backdrop_url":false})", "movie"},
        {R"({"trailer_url":5})", "movie"},
        {R"({"trailer":"https://t.test"})", "movie"},
        {R"({"trailer":{"url":5}})", "movie"},
        {R"({"video_url":5})", "series"},
        {R"({"videos":[{"link":5}]})", "anime"},
        {R"({"isTopTen":1})", "movie"},
        {R"({"isNewRelease":"true"})", "movie"},
        {R"({"hasNewEpisodes":0})", "movie"},
        {R"({"genres":[{"name":"a"},"b"]})", "movie"},
        {R"({"data":{"title":7}})", "movie"},
        {R"([])", "movie"},
        {R"("row")", "movie"},
        {R"(null)", "movie"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        // Naming the exact exception type means that an error from the JSON library would fail the
        // row instead of counting as the expected refusal.
        EXPECT_THROW(Content::fromJson(J(c.map), c.type), TypeMismatchError);
    }
}

// These values are as odd as those in the table above but must not cost the whole record. Making
// one of these readers strict would turn a usable record into an exception.
TEST_F(ContentRead, OddValuesThatDoNotRaise)
{
    // a movie's link goes through the link choice, which takes the text form of any value
    EXPECT_EQ(Content::fromJson(J(R"({"video_url":5})"), "movie").videoUrl(), QString("5"));
    // whole numbers, rating, casts and genres never raise
    EXPECT_NO_THROW(Content::fromJson(
        J(R"({"id":{},"views":[],"rating":{},"casts":7,"genres":{"a":1},"seasons":"x","year":"y"})"), "series"));
    // a "genres" list whose first element is no map takes text forms even when later ones are maps
    EXPECT_EQ(Content::fromJson(J(R"({"genres":["a",{"name":"b"}]})"), "movie").genres(),
              QStringList({"a", R"({"name":"b"})"}));
}

TEST_F(ContentRead, InvalidUtf8DoesNotCrashAndIsReplaced)
{
    Json map = Json::object();
    // These strings are set in code because the parser would reject the bytes. 0xFF and 0xFE
    // cannot occur in UTF-8, and the two strings below break off inside a multi-byte character.
    map["title"] = std::string("Kötü \xff\xfe ad");
    map["genres"] = Json::array({Json::object({{"x", std::string("\xc3")}})}); // first element a map: no name
    // The link is an array, so a movie uses its text form. Dumping JSON with invalid UTF-8 throws
    // by default, so that step has to replace the bad bytes.
    map["videos"] = Json::array({Json::object({{"link", Json::array({std::string("\xe2\x82")})}})});
    // A blank "video_url" makes the movie's link choice move on to "videos", which is how the
    // damaged link gets used.
    map["video_url"] = std::string(" ");
    Content c = Content::fromJson(map, "movie");
    EXPECT_TRUE(c.title().startsWith("Kötü "));
    EXPECT_TRUE(c.title().contains(QChar(0xFFFD)));
    EXPECT_TRUE(c.genres().isEmpty());
    ASSERT_TRUE(c.videoUrl().has_value());
    EXPECT_TRUE(c.videoUrl()->contains(QChar(0xFFFD)));
    // what is written is valid UTF-8 again
    EXPECT_NO_THROW(c.toJson().dump());
    // the parser itself refuses such bytes, so a body with them never reaches the reader
    EXPECT_THROW(Json::parse(std::string("{\"title\":\"\xff\"}")), Json::parse_error);
}

// The whole dumped text is compared, so a renamed, added or reordered key fails here. Casts are
// set but do not appear in the output, numbers and links that are none are written as null, and
// genres are joined with a comma and a blank.
TEST_F(ContentRead, WritesTheStoredKeysInOrder)
{
    const Content c(12, "Başlık", "Açıklama", "https://p.test/a.jpg", "", 7.0, {"Dram", "Komedi"},
                    utc(2024, 3, 5, 18, 30, 0, 250), ContentType::series,
                    {.views = 9,
                     .videoUrl = "https://v.test",
                     .seasons = 2,
                     .episodes = 16,
                     .tmdbId = 1399,
                     .casts = JsonRows {J(R"({"name":"A"})")},
                     .isTopTen = true,
                     .hasNewEpisodes = true});
    EXPECT_EQ(c.toJson().dump(),
              R"({"id":12,"title":"Başlık","description":"Açıklama","poster_url":"https://p.test/a.jpg",)"
              R"("backdrop_url":"","rating":7.0,"release_date":"2024-03-05T18:30:00.250Z","genres":"Dram, Komedi",)"
              R"("type":"series","video_url":"https://v.test","trailer_url":null,"duration":null,"seasons":2,)"
              R"("episodes":16,"isTopTen":true,"isNewRelease":false,"hasNewEpisodes":true,"tmdb_id":1399,)"
              R"("views":9})");
    // A UTC time ends in Z and a local one has no suffix. The suffix is what lets the reader
    // restore the right kind of time.
    const Content localDate(1, "", "", "", "", 0, {}, local(2020, 1, 2, 3, 4, 5), ContentType::movie);
    EXPECT_EQ(localDate.toJson()["release_date"], "2020-01-02T03:04:05.000");
}

// The image URLs already carry the sizes that reading enforces, w500 and original; another size
// would be rewritten and the two dumps would differ. Casts are left out because toJson does not
// store them.
TEST_F(ContentRead, ReadsBackWhatItWrote)
{
    const Content original(99, "T", "D", "https://p.test/t/p/w500/a.jpg", "https://b.test/t/p/original/b.jpg", 8.25,
                           {"Bilim Kurgu", "Gerilim"}, local(2021, 9, 30, 22, 15), ContentType::anime,
                           {.views = 5,
                            .videoUrl = "https://v.test/e1",
                            .trailerUrl = "https://t.test",
                            .duration = 24,
                            .seasons = 1,
                            .episodes = 12,
                            .tmdbId = 7,
                            .isNewRelease = true});
    const Content back = Content::fromJson(original.toJson(), "anime");
    EXPECT_EQ(back.toJson(), original.toJson());
    EXPECT_TRUE(sameDateTime(back.releaseDate(), original.releaseDate()));
    EXPECT_EQ(back.genres(), original.genres());

    // the known differences: empty genres, none numbers, blank movie link
    const Content sparse(1, "", "", "", "", 0, {}, utc(2000, 1, 1), ContentType::movie, {.videoUrl = "  "});
    const Content sparseBack = Content::fromJson(sparse.toJson(), "movie");
    EXPECT_EQ(sparseBack.genres(), QStringList({""}));
    EXPECT_EQ(sparseBack.duration(), 0);
    EXPECT_EQ(sparseBack.tmdbId(), 0);
    // For a movie a link of blanks counts as no link, while a series keeps a present empty one.
    EXPECT_FALSE(sparseBack.videoUrl().has_value());
    EXPECT_TRUE(sameDateTime(sparseBack.releaseDate(), utc(2000, 1, 1)));
}

TEST_F(ContentRead, CopyWithReplacesOnlyGivenValues)
{
    const Content c(1, "T", "", "", "", 0, {}, utc(2000, 1, 1), ContentType::movie, {.tmdbId = 5});
    const Content withCast = c.copyWith(JsonRows {J(R"({"name":"A"})")});
    EXPECT_EQ(withCast.tmdbId(), 5);
    ASSERT_TRUE(withCast.casts().has_value());
    EXPECT_EQ(withCast.casts()->size(), 1u);
    EXPECT_FALSE(c.casts().has_value()); // the original is untouched
    // A nullopt argument means "keep the current value", not "clear it", so the cast set by the
    // first copy survives the change of id.
    const Content withId = withCast.copyWith(std::nullopt, 1399);
    EXPECT_EQ(withId.tmdbId(), 1399);
    EXPECT_EQ(withId.casts()->size(), 1u);
    EXPECT_EQ(withId.title(), "T");
}

// A plain TEST is used because ContentRead sets an override that would hide the AppConfig value
// being checked.
TEST(ContentImages, BaseUrlIsTheBuildSettingUnlessOverridden)
{
    EXPECT_EQ(Content::tmdbImageBaseUrl(), AppConfig::tmdbImageBaseUrl());
    TestEnvironment env;
    // The setting changes after the first check and the next read uses it, so the base URL has to
    // be looked up when a record is read, not remembered from before.
    env.changeConfig([](AppConfig::Values &v) { v.tmdbImageBaseUrl = "https://images.test"; });
    EXPECT_EQ(Content::fromJson(J(R"({"poster_path":"/a.jpg"})"), "movie").posterUrl(),
              "https://images.test/t/p/w500/a.jpg");
}

TEST(ContentTypeText, NamesAreTheTypeKeys)
{
    EXPECT_EQ(contentTypeText(ContentType::movie), "movie");
    EXPECT_EQ(contentTypeText(ContentType::series), "series");
    EXPECT_EQ(contentTypeText(ContentType::anime), "anime");
    EXPECT_EQ(contentTypeFromText("anime"), ContentType::anime);
    // Matching is by exact case and an unknown text gives nullopt. Falling back to movie happens
    // in Content::fromJson, not here.
    EXPECT_FALSE(contentTypeFromText("Anime").has_value());
    EXPECT_FALSE(contentTypeFromText("").has_value());
}
