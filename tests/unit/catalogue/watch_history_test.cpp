/*
 * Checks how a watch history record is keyed, displayed and serialized, and how the service keeps
 * the list in the preferences store. The record tests build values directly. The store tests write
 * through the service and then read back either through it or as the raw text under
 * "watch_history", so they also pin the stored format. Time comes from the fixture's pinned clock,
 * so a test that depends on newest-first order has to advance it between saves. Failures and
 * overlapping calls are produced by a fault hook that the store runs on its operations.
 */
#include "models/watch_history.h"
#include "services/catalogue/watch_history_service.h"
#include "store_fixture.h"

#include <QStringList>

namespace {

using Opt = std::optional<QString>;

// Title and poster are derived from the id, so "7" gives "T7", and a test states only the fields
// it depends on. Mind the argument order: the episode id comes last here, while
// getWatchHistoryById takes it before the episode and season numbers.
WatchHistory record(QString id, QString type, qint64 position, qint64 total, QDateTime at, Opt episodeNumber = {},
                    Opt seasonNumber = {}, Opt episodeId = {})
{
    return WatchHistory(id, "T" + id, "https://img/" + id, type, position, total, at, episodeNumber, seasonNumber,
                        episodeId);
}

// Keeps list order and duplicates, so one comparison of the result checks membership, order and
// count together.
QStringList keys(const QList<WatchHistory> &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r.uniqueKey();
    return out;
}

class WatchHistoryStoreTest : public StoreFixture {
protected:
    void save(const WatchHistory &r) { runTask(WatchHistoryService::saveWatchHistory(r)); }
    QList<WatchHistory> all() { return runTask(WatchHistoryService::getWatchHistory()); }
};

} // namespace

// Season and episode number together win over an episode id, the id wins over an episode number
// alone, and a season alone adds nothing to the key. A movie's key is just its type and id.
TEST(WatchHistoryRecord, UniqueKeyTakesTheFirstRuleThatApplies)
{
    // The columns run id, episode, season, while the key puts the season first: "3", "1" becomes
    // S1E3.
    struct Case {
        Opt episodeId, episodeNumber, seasonNumber;
        const char *key;
    } cases[] = {
        {{}, {}, {}, "movie_42"},
        {"991", "3", "1", "series_7_S1E3"},
        {"991", {}, {}, "series_7_episode_991"},
        {{}, "12", {}, "series_7_E12"},
        {{}, {}, "1", "series_7"},
        {"991", {}, "1", "series_7_episode_991"},
        {{}, " 03", "01", "series_7_S01E 03"}, // joined as stored, no formatting
    };
    for (const Case &c : cases) {
        // Type and id are taken from the expected key, so a new row must start with "movie" and id
        // 42, or else describe series 7.
        QString type = QString::fromLatin1(c.key).startsWith("movie") ? "movie" : "series";
        QString id = type == "movie" ? "42" : "7";
        EXPECT_EQ(WatchHistory::stubForEpisodeKey(type, id, c.episodeId, c.episodeNumber, c.seasonNumber).uniqueKey(),
                  QString::fromLatin1(c.key));
    }
}

// With r = total - position, the hours are floor(r / 3600) and the minutes are the rest divided by
// 60, rounded. Rounding does not carry into the hours: 7199 s is 1 h with 3599 s left, which
// rounds to 60 minutes. The half minute goes up, so 30 s shows 1 and 29 s shows 0. Hours appear
// only when positive, which is why r = -30 shows only its 60 minutes.
TEST(WatchHistoryRecord, RemainingTimeUsesFloorHoursAndRoundedMinutes)
{
    struct Case {
        qint64 total, position;
        QString text;
    } cases[] = {
        {3000, 0, "50 dk kaldı"},      {5400, 0, "1 sa 30 dk kaldı"}, {3599, 0, "60 dk kaldı"},
        {7199, 0, "1 sa 60 dk kaldı"}, {30, 0, "1 dk kaldı"},         {29, 0, "0 dk kaldı"},
        {3600, 0, "1 sa 0 dk kaldı"},  {100, 130, "60 dk kaldı"}, // r = -30: floor gives -1 h, rest 3570 s
        {100, 3700, "0 dk kaldı"},                                // r = -3600: rest 0
    };
    for (const Case &c : cases) {
        WatchHistory r("1", "", "", "movie", c.position, c.total, QDateTime::currentDateTime());
        EXPECT_EQ(r.remainingTimeFormatted(), c.text) << c.total << " " << c.position;
    }
}

// Compares the exact text, so renaming or reordering a key breaks this test. An unset episode name
// is written as null instead of being left out, and the milliseconds of the time are kept.
TEST(WatchHistoryRecord, WritesItsElevenKeysInOrderAndReadsThemBack)
{
    WatchHistory r("7", "Dizi", "https://p", "series", 65, 1800, QDateTime(QDate(2024, 3, 5), QTime(18, 30, 0, 123)),
                   "3", "1", "991");
    Json j = r.toJson();
    EXPECT_EQ(j.dump(), R"({"id":"7","title":"Dizi","posterUrl":"https://p","contentType":"series","position":65,)"
                        R"("totalDuration":1800,"lastWatched":"2024-03-05T18:30:00.123","episodeNumber":"3",)"
                        R"("seasonNumber":"1","episodeId":"991","episodeName":null})");
    WatchHistory back = WatchHistory::fromJson(j);
    EXPECT_EQ(back.toJson(), j);
    EXPECT_EQ(back.lastWatched(), r.lastWatched());
    // The written time carries no zone offset, so the reader has to take it as local time.
    // Comparing the JSON alone would not show a change of time spec.
    EXPECT_EQ(back.lastWatched().timeSpec(), Qt::LocalTime);
}

// Optional keys may be absent, but a present value must have the exact kind. Nothing is converted:
// "5" and even 5.0 are refused as a position.
TEST(WatchHistoryRecord, StrictReaderRejectsValuesOfTheWrongKind)
{
    const Json good = WatchHistory("1", "a", "p", "movie", 5, 10, QDateTime(QDate(2024, 1, 1), QTime(1, 2))).toJson();
    ASSERT_NO_THROW(WatchHistory::fromJson(good));
    Json missingOptionals = good;
    missingOptionals.erase("episodeName");
    missingOptionals.erase("episodeId");
    EXPECT_NO_THROW(WatchHistory::fromJson(missingOptionals));

    // Each row replaces one field of a record that is known to read well, so the exception can
    // come only from that field.
    const std::pair<const char *, Json> bad[] = {
        {"posterUrl", nullptr},      {"id", 1},
        {"position", "5"},           {"position", 5.0},
        {"totalDuration", 9.5},      {"lastWatched", "dün"},
        {"lastWatched", 1700000000}, {"episodeNumber", 3},
        {"contentType", nullptr},
    };
    for (const auto &[key, value] : bad) {
        Json j = good;
        j[key] = value;
        EXPECT_THROW(WatchHistory::fromJson(j), StoredRecordError) << key << " = " << value.dump();
    }
}

TEST_F(WatchHistoryStoreTest, SaveReplacesTheSameKeyMovesItFrontAndKeepsTwentyNewest)
{
    // Ten seconds between saves give every record its own time, which leaves no ties in the
    // newest-first order checked below.
    for (int i = 1; i <= 20; ++i) {
        advance(10);
        save(record(QString::number(i), "movie", 10, 100, Clock::now()));
    }
    ASSERT_EQ(all().size(), 20);
    EXPECT_EQ(all().first().uniqueKey(), "movie_20");

    advance(10);
    // Movie 5 leaves its old place and goes to the front, so the list still holds 20 records.
    save(record("5", "movie", 50, 100, Clock::now())); // same key: replaced, not added
    QList<WatchHistory> list = all();
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first().uniqueKey(), "movie_5");
    EXPECT_EQ(list.first().position(), 50);
    EXPECT_EQ(keys(list).count("movie_5"), 1);

    advance(10);
    save(record("21", "movie", 10, 100, Clock::now())); // 21st distinct record drops the oldest (movie_1)
    list = all();
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first().uniqueKey(), "movie_21");
    EXPECT_FALSE(keys(list).contains("movie_1"));
    // Movie 2 is now the oldest, since movie 1 was dropped.
    EXPECT_EQ(list.last().uniqueKey(), "movie_2");
    for (int i = 1; i < list.size(); ++i)
        EXPECT_GE(list[i - 1].lastWatched(), list[i].lastWatched());
}

// The limit itself counts as finished: 4860 / 5400 is exactly 0.9 and is left out, while 4859 /
// 5400 is just below it and stays. The result is newest first, hence movie_3 before movie_2.
TEST_F(WatchHistoryStoreTest, ContinueWatchingKeepsProgressBelowNinetyPercent)
{
    save(record("1", "movie", 5399, 5400, Clock::now()));
    advance(1);
    save(record("2", "movie", 4859, 5400, Clock::now()));
    advance(1);
    // A total of zero gives no usable ratio; such a record counts as still in progress, whatever
    // its position.
    save(record("3", "movie", 999, 0, Clock::now()));
    advance(1);
    save(record("4", "movie", 4860, 5400, Clock::now())); // exactly 90 %
    EXPECT_EQ(keys(runTask(WatchHistoryService::getContinueWatching())), QStringList({"movie_3", "movie_2"}));
}

// The first two records share show and episode id but have different keys, series_7_episode_991
// and series_7_S1E3, so neither save replaces the other. The last two differ from them only
// slightly, by the id "07" and by the type, and must not turn up for series 7.
TEST_F(WatchHistoryStoreTest, LookupsMatchKeysAndShowIdsExactly)
{
    save(record("7", "series", 10, 100, Clock::now(), {}, {}, "991"));
    advance(1);
    save(record("7", "series", 20, 100, Clock::now(), "3", "1", "991"));
    advance(1);
    save(record("07", "series", 30, 100, Clock::now(), "4", "1"));
    advance(1);
    save(record("7", "anime", 40, 100, Clock::now(), "4", "1"));

    auto byAll = runTask(WatchHistoryService::getWatchHistoryById("7", "series", "991", "3", "1"));
    ASSERT_TRUE(byAll);
    EXPECT_EQ(byAll->position(), 20);
    // Without numbers the query means the id-based key, so it finds position 10 and not the newer
    // record that also carries id 991.
    auto byId = runTask(WatchHistoryService::getWatchHistoryById("7", "series", "991"));
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->position(), 10);
    EXPECT_FALSE(runTask(WatchHistoryService::getWatchHistoryById("7", "series", "992", "3", "2")));

    auto map = runTask(WatchHistoryService::getWatchHistoryMapForShow("7", "series"));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].first, "series_7_S1E3");
    EXPECT_EQ(map[1].first, "series_7_episode_991");
    EXPECT_EQ(WatchHistoryService::find(map, WatchHistory::stubForEpisodeKey("series", "7", {}, "3", "1").uniqueKey())
                  ->position(),
              20);
}

// Saving replaces equal keys, so a list with duplicates has to be written as raw text. All three
// records have the same time; "later" therefore means later in the list. The third record's
// position 3 ends up at index 0, where the first one stood.
TEST_F(WatchHistoryStoreTest, ShowMapKeepsTheLaterOfEqualKeysAtThePlaceOfTheFirst)
{
    Json a = record("7", "series", 1, 100, Clock::now(), "1", "1").toJson();
    Json b = record("7", "series", 2, 100, Clock::now(), "2", "1").toJson();
    Json a2 = record("7", "series", 3, 100, Clock::now(), "1", "1").toJson();
    setRaw("watch_history", QString::fromStdString(Json::array({a, b, a2}).dump()));
    auto map = runTask(WatchHistoryService::getWatchHistoryMapForShow("7", "series"));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].first, "series_7_S1E1");
    EXPECT_EQ(map[0].second.position(), 3);
}

TEST_F(WatchHistoryStoreTest, RemoveWritesBackEvenWhenNothingMatchedAndClearDeletesTheKey)
{
    save(record("7", "series", 10, 100, Clock::now(), "3", "1"));
    advance(1);
    save(record("42", "movie", 10, 100, Clock::now()));
    // The added blanks serve as a marker: if they are gone afterwards, the list was written again,
    // even though its records are the same.
    setRaw("watch_history", " " + *raw("watch_history") + " "); // any rewrite drops the blanks

    runTask(WatchHistoryService::removeFromHistory("9", "movie"));
    EXPECT_FALSE(raw("watch_history")->startsWith(' '));
    EXPECT_EQ(all().size(), 2);

    // The episode id does not matter here, because season and episode number already decide the
    // key.
    runTask(WatchHistoryService::removeFromHistory("7", "series", "anything", "3", "1"));
    EXPECT_EQ(keys(all()), QStringList({"movie_42"}));

    runTask(WatchHistoryService::clearHistory());
    // Clearing removes the key itself instead of storing an empty list.
    EXPECT_FALSE(store()->containsKey("watch_history"));
    EXPECT_TRUE(all().isEmpty());
}

// One bad record makes the whole list unreadable, even next to a good one. The cases are a wrong
// field, an element that is no object, broken JSON, and an object in place of the array. The next
// save copies the old text aside unchanged and begins a new list with only the new record.
TEST_F(WatchHistoryStoreTest, UnreadableHistoryReadsEmptyAndIsKeptAsideBeforeTheNextSave)
{
    Json good = record("1", "movie", 10, 100, Clock::now()).toJson();
    Json bad = good;
    bad["posterUrl"] = nullptr;
    const QString cases[] = {
        QString::fromStdString(Json::array({good, bad}).dump()),
        QString::fromStdString(Json::array({good, 5}).dump()),
        "{not json",
        R"({"id":"1"})",
    };
    for (const QString &text : cases) {
        setRaw("watch_history", text);
        EXPECT_TRUE(all().isEmpty()) << text.toStdString();
        EXPECT_TRUE(runTask(WatchHistoryService::getContinueWatching()).isEmpty());

        save(record("2", "movie", 10, 100, Clock::now()));
        EXPECT_EQ(raw("watch_history_unreadable"), text);
        EXPECT_EQ(keys(all()), QStringList({"movie_2"}));
    }

    // A readable list is written over without a new backup.
    setRaw("watch_history_unreadable", "old");
    save(record("3", "movie", 10, 100, Clock::now()));
    EXPECT_EQ(raw("watch_history_unreadable"), "old");
}

// setRaw can only store strings, so these values are put into the preferences file itself. The
// backup then holds the value as compact JSON text.
TEST_F(WatchHistoryStoreTest, AStoredValueOfAnotherTypeReadsEmptyAndIsKeptAsideBeforeTheNextSave)
{
    Json good = record("1", "movie", 10, 100, Clock::now()).toJson();
    const std::pair<const char *, Json> cases[] = {
        {"an object", Json {{"0", good}}},
        {"an array", Json::array({good})},
        {"null", nullptr},
        {"a number", 20},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        setStoredJson("watch_history", value);
        EXPECT_TRUE(all().isEmpty());
        save(record("2", "movie", 10, 100, Clock::now()));
        EXPECT_EQ(raw("watch_history_unreadable"), QString::fromStdString(value.dump()));
        EXPECT_EQ(keys(all()), QStringList({"movie_2"}));
    }
}

// The hook lets only "instance" through: the store can still be obtained, but reading, writing and
// removing throw. The service turns that into empty results and no exception.
TEST_F(WatchHistoryStoreTest, StoreFailuresAreSwallowedAndLeaveTheStoredTextAlone)
{
    save(record("1", "movie", 10, 100, Clock::now()));
    const QString before = *raw("watch_history");
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (QByteArray(op) != "instance")
            throw PreferencesError("disk full");
    });
    EXPECT_NO_THROW(save(record("2", "movie", 10, 100, Clock::now())));
    EXPECT_NO_THROW(runTask(WatchHistoryService::removeFromHistory("1", "movie")));
    EXPECT_NO_THROW(runTask(WatchHistoryService::clearHistory()));
    EXPECT_TRUE(all().isEmpty());
    EXPECT_FALSE(runTask(WatchHistoryService::getWatchHistoryById("1", "movie")));
    // Taken out first, so that the check below reads the store without the fault.
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(raw("watch_history"), before);
}

// The hook runs inside the first write and starts the other two operations there, without waiting
// for them. If the second save did not queue behind the first, it would read a list without
// movie_1 and one record would be lost.
TEST_F(WatchHistoryStoreTest, OperationsStartedDuringAWriteWaitForIt)
{
    // While the player's save is being written, a second save and a reload start (the screen
    // behind the closing player). Both must see the first save.
    QList<WatchHistory> seenByReload;
    bool reloaded = false;
    bool started = false;
    PreferencesStore::setFaultHook([&](const char *op, const QString &key) {
        if (started || QByteArray(op) != "set" || key != "watch_history")
            return;
        // Set before the second save starts, because that save's own write comes through this hook
        // again and would otherwise start further ones.
        started = true;
        advance(1);
        WatchHistoryService::saveWatchHistory(record("2", "movie", 20, 100, Clock::now()));
        // Arguments, not captures: the coroutine outlives this lambda.
        [](QList<WatchHistory> *seen, bool *done) -> QCoro::Task<void> {
            *seen = co_await WatchHistoryService::getWatchHistory();
            *done = true;
        }(&seenByReload, &reloaded);
    });
    save(record("1", "movie", 10, 100, Clock::now()));
    // The first save may return before the reload has finished, and the reload writes into locals
    // of this test, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return reloaded; }));
    EXPECT_EQ(keys(seenByReload), QStringList({"movie_2", "movie_1"}));
    EXPECT_EQ(keys(all()), QStringList({"movie_2", "movie_1"}));
}
