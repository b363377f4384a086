/*
 * Checks the watchlist from the provider's calls down to the JSON stored under "user_watchlist".
 * The provider answers from a copy that it fills by loading, and the tests compare that copy with
 * what a separate service reads and with the raw text. Successful changes go to the store first
 * and then reload the copy, which is what the counted notifications show. The rest covers reading
 * damaged lists, keeping them aside, and failed writes.
 */
#include "models/watchlist_item.h"
#include "providers/watchlist_provider.h"
#include "services/catalogue/watchlist_service.h"
#include "store_fixture.h"

#include <QSignalSpy>

namespace {

// Everything but id, type and name is fixed, so two calls with the same arguments give equal
// content and can be compared as JSON.
Content title(qint64 id, ContentType type, QString name = "Başlık")
{
    return Content(id, name, "", "https://img/p.jpg", "", 7.5, {"Dram"}, QDateTime(QDate(2020, 1, 2), QTime(3, 4)),
                   type);
}

// The provider is a member, so it is built before SetUp makes the preferences fresh. That works
// because it holds nothing until its first load.
class WatchlistTest : public StoreFixture {
protected:
    // Uses a service of its own, so the answer comes from the store and not from the provider's
    // copy.
    QList<WatchlistItem> stored() { return runTask(WatchlistService().getWatchlist()); }
    Json storedJson() { return Json::parse(raw("user_watchlist")->toStdString()); }
    // Only "set" throws; reading goes on working. Tests that look at the store as usual afterwards
    // take the hook out again.
    void failWrites()
    {
        PreferencesStore::setFaultHook([](const char *op, const QString &) {
            if (QByteArray(op) == "set")
                throw PreferencesError("disk full");
        });
    }
    WatchlistProvider provider;
};

} // namespace

// A plain load also gives two notifications, so the two seen here are those of the reload, and the
// add itself sends none of its own.
TEST_F(WatchlistTest, AddingANewTitleStoresOneEntryAndReloadsWithTwoNotifications)
{
    QSignalSpy spy(&provider, &WatchlistProvider::changed);
    EXPECT_TRUE(runTask(provider.addToWatchlist(title(42, ContentType::movie))));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(provider.isLoading());
    EXPECT_TRUE(provider.isInWatchlist(42, ContentType::movie));
    EXPECT_TRUE(provider.status().value("42_movie"));

    Json entry = storedJson().at(0);
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        keys.push_back(it.key());
    // This order is not alphabetical, so it also shows that the JSON type keeps keys in the order
    // they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string> {"id", "content", "added_at", "note"}));
    // A new entry's id is the time of adding in milliseconds, taken from the pinned clock.
    EXPECT_EQ(entry["id"], _now.toMSecsSinceEpoch());
    EXPECT_EQ(entry["added_at"], "2024-03-05T18:30:00.000");
    EXPECT_TRUE(entry["note"].is_null());
    EXPECT_EQ(entry["content"], title(42, ContentType::movie).toJson());
}

// The renewed title keeps its second place in the list. Its content and date are replaced; its id
// and note are not.
TEST_F(WatchlistTest, AddingTheSameTitleAgainRenewsItInPlaceKeepingIdAndNote)
{
    runTask(provider.addToWatchlist(title(1, ContentType::series)));
    advance(5);
    runTask(provider.addToWatchlist(title(42, ContentType::movie, "Eski")));
    Json list = storedJson();
    // The note is edited into the stored text, as the add call has no argument for one.
    list[1]["note"] = "not";
    setRaw("user_watchlist", QString::fromStdString(list.dump()));
    const qint64 firstId = list[1]["id"].get<qint64>();

    // With the clock moved, a newly made id would differ from firstId, so equal ids prove that the
    // old one was kept.
    advance(60);
    ASSERT_TRUE(runTask(provider.addToWatchlist(title(42, ContentType::movie, "Yeni"))));
    QList<WatchlistItem> items = stored();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].id(), firstId);
    EXPECT_EQ(items[1].note(), "not");
    EXPECT_EQ(items[1].content().title(), "Yeni");
    EXPECT_EQ(items[1].addedAt(), _now);
    EXPECT_EQ(provider.items().size(), 2);
}

// An entry is identified by id and type together: removing movie 42 leaves series 42 in place, and
// only the movie count falls, from 2 to 1.
TEST_F(WatchlistTest, SameIdOfTwoTypesAreTwoEntriesAndStatsCountByType)
{
    runTask(provider.addToWatchlist(title(42, ContentType::movie)));
    runTask(provider.addToWatchlist(title(42, ContentType::series)));
    runTask(provider.addToWatchlist(title(7, ContentType::movie)));
    runTask(provider.addToWatchlist(title(8, ContentType::anime)));
    EXPECT_EQ(provider.getWatchlistStats(), (QVariantMap {{"total", 4}, {"movies", 2}, {"series", 1}, {"animes", 1}}));

    QSignalSpy spy(&provider, &WatchlistProvider::changed);
    EXPECT_TRUE(runTask(provider.removeFromWatchlist(42, ContentType::movie)));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(provider.isInWatchlist(42, ContentType::movie));
    // The type may also be passed as text.
    EXPECT_TRUE(provider.isInWatchlist(42, "series"));
    EXPECT_EQ(provider.getWatchlistStats(), (QVariantMap {{"total", 3}, {"movies", 1}, {"series", 1}, {"animes", 1}}));
    ASSERT_EQ(provider.getWatchlistByCategory(ContentType::movie).size(), 1);
    EXPECT_EQ(provider.getWatchlistByCategory(ContentType::movie)[0].content().id(), 7);

    // Removing what is not there still rewrites the list and succeeds.
    setRaw("user_watchlist", " " + *raw("user_watchlist"));
    EXPECT_TRUE(runTask(provider.removeFromWatchlist(99, ContentType::anime)));
    EXPECT_FALSE(raw("user_watchlist")->startsWith(' '));
    EXPECT_EQ(stored().size(), 3);
}

// The provider's copy decides which way the toggle goes, so the second call depends on the reload
// done by the first.
TEST_F(WatchlistTest, ToggleRemovesAKnownTitleAndAddsAnUnknownOne)
{
    EXPECT_TRUE(runTask(provider.toggleWatchlist(title(5, ContentType::anime))));
    EXPECT_TRUE(provider.isInWatchlist(5, ContentType::anime));
    EXPECT_TRUE(runTask(provider.toggleWatchlist(title(5, ContentType::anime))));
    EXPECT_FALSE(provider.isInWatchlist(5, ContentType::anime));
    EXPECT_TRUE(stored().isEmpty());
}

// The title is stored behind the provider's back, and the provider does not know it until
// loadWatchlist has run.
TEST_F(WatchlistTest, NothingIsInTheWatchlistBeforeTheFirstLoad)
{
    runTask(WatchlistService().addToWatchlist(title(42, ContentType::movie)));
    EXPECT_FALSE(provider.isInWatchlist(42, ContentType::movie));
    QSignalSpy spy(&provider, &WatchlistProvider::changed);
    runTask(provider.loadWatchlist());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(provider.isInWatchlist(42, ContentType::movie));
}

TEST_F(WatchlistTest, ReaderFillsNullTypeAndDateAndRejectsWrongKindsForTheWholeList)
{
    // Stored as a series on purpose: reading it back as a movie below can then only come from the
    // default for a missing type.
    Json entry
        = WatchlistItem(1, title(42, ContentType::series), QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "n").toJson();
    Json untyped = entry;
    untyped["content"].erase("type");
    untyped.erase("added_at");
    setRaw("user_watchlist", QString::fromStdString(Json::array({untyped}).dump()));
    QList<WatchlistItem> items = stored();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].content().type(), ContentType::movie);
    EXPECT_EQ(items[0].addedAt(), _now);
    EXPECT_EQ(items[0].note(), "n");

    // Each path names one field, nested if needed, and the value gives it a wrong kind.
    const std::pair<std::vector<std::string>, Json> bad[] = {
        {{"content", "isTopTen"}, 1}, {{"id"}, 1.5},         {{"id"}, "1"}, {{"content"}, "x"},
        {{"content", "type"}, 3},     {{"added_at"}, "dün"}, {{"note"}, 5},
    };
    // Walks to the parent of the last key: one step into "content" for its inner fields, none for
    // a top-level field. The intact entry beside the broken one is lost as well, since the list is
    // read whole or not at all.
    for (const auto &[path, value] : bad) {
        Json broken = entry;
        Json *target = &broken;
        for (size_t i = 0; i + 1 < path.size(); ++i)
            target = &(*target)[path[i]];
        (*target)[path.back()] = value;
        setRaw("user_watchlist", QString::fromStdString(Json::array({entry, broken}).dump()));
        EXPECT_TRUE(stored().isEmpty()) << path.back() << " = " << value.dump();
    }
}

TEST_F(WatchlistTest, AFailedWriteGivesFalseWithoutNotificationAndKeepsTheText)
{
    runTask(provider.addToWatchlist(title(1, ContentType::movie)));
    const QString before = *raw("user_watchlist");
    failWrites();
    QSignalSpy spy(&provider, &WatchlistProvider::changed);
    EXPECT_FALSE(runTask(provider.addToWatchlist(title(2, ContentType::movie))));
    // Title 1 is already in the list, so this toggle tries a removal and covers that way of
    // failing too.
    EXPECT_FALSE(runTask(provider.toggleWatchlist(title(1, ContentType::movie))));
    EXPECT_EQ(spy.count(), 0);
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(raw("user_watchlist"), before);
}

// A value that is no text at all (null, a number, an object, an array) is an unreadable list too:
// read as empty, kept aside at the next add, and every add works from then on.
TEST_F(WatchlistTest, AStoredValueOfAnotherTypeIsKeptAsideAndAddsWork)
{
    const std::pair<const char *, Json> cases[] = {
        {"null", nullptr},
        {"an object", Json {{"id", 1}, {"content", Json::object()}}},
        {"an array", Json::array({Json::object()})},
        {"a number", 5},
        {"a boolean", false},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        setStoredJson("user_watchlist", value);
        EXPECT_TRUE(stored().isEmpty());
        // The add has to come before the toggle. Its reload drops title 8, left in the provider's
        // copy by the previous round; otherwise the toggle would remove that title instead of
        // adding it.
        EXPECT_TRUE(runTask(provider.addToWatchlist(title(7, ContentType::anime))));
        EXPECT_EQ(raw("user_watchlist_unreadable"), QString::fromStdString(value.dump()));
        EXPECT_TRUE(runTask(provider.toggleWatchlist(title(8, ContentType::movie))));
        ASSERT_EQ(provider.items().size(), 2);
        EXPECT_TRUE(provider.isInWatchlist(8, ContentType::movie));
    }
}

// The backup is made before the list is overwritten, and a failed backup stops the add. The old
// text is therefore always still there under one of the two keys.
TEST_F(WatchlistTest, AnUnreadableListIsKeptAsideBeforeTheNextAdd)
{
    Json bad = WatchlistItem(1, title(42, ContentType::movie), _now).toJson();
    // A number where a boolean belongs is enough to make the list unreadable.
    bad["content"]["isTopTen"] = 1;
    const QString text = QString::fromStdString(Json::array({bad}).dump());
    setRaw("user_watchlist", text);
    EXPECT_TRUE(runTask(provider.addToWatchlist(title(7, ContentType::anime))));
    EXPECT_EQ(raw("user_watchlist_unreadable"), text);
    ASSERT_EQ(provider.items().size(), 1);
    EXPECT_EQ(provider.items()[0].content().id(), 7);

    // When the backup cannot be written, the unreadable list is not written over either.
    setRaw("user_watchlist", "{broken");
    PreferencesStore::setFaultHook([](const char *op, const QString &key) {
        if (QByteArray(op) == "set" && key == "user_watchlist_unreadable")
            throw PreferencesError("disk full");
    });
    EXPECT_FALSE(runTask(provider.addToWatchlist(title(8, ContentType::anime))));
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(raw("user_watchlist"), "{broken");
}
