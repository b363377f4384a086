// The watchlist page over the stored watchlist: tabs, counts and empty views, the remove dialog
// (its message only after the removal succeeded), and opening an entry with or without details.
#include "browse_fixture.h"

#include "providers/watchlist_provider.h"
#include "screens/watchlist/watchlist_screen.h"

#include <QSignalSpy>

namespace {
// The fixed TMDB id 5 and the cast row "Stored" are markers: a test that opens an entry can tell
// from them which values came from the stored title and which from the backend.
Content title(qint64 id, ContentType type, const QString &name)
{
    return Content(id, name, "", "", "", 7.0, {"Dram"}, QDateTime(QDate(2020, 1, 2), QTime(3, 4)), type,
                   {.tmdbId = 5, .casts = JsonRows {Json {{"name", "Stored"}}}});
}

class WatchlistPageTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        makeRoot();
    }
    // The lookup is by name and the cast yields null if the registered object is of another type,
    // so the helpers below rely on the provider being registered under exactly this name.
    WatchlistProvider *provider()
    {
        return qobject_cast<WatchlistProvider *>(AppStates::current()->get("WatchlistProvider"));
    }
    // Titles are added one at a time, each task finishing before the next starts, so the stored
    // order is the order of the list. A failed ASSERT_TRUE leaves only this helper; the test that
    // called it runs on.
    void add(std::initializer_list<Content> titles)
    {
        for (const Content &c : titles)
            ASSERT_TRUE(runTask(provider()->addToWatchlist(c)));
    }
    WatchlistScreenState *mountWatchlist()
    {
        // The spy has to exist before the page is mounted, or the first change could be missed.
        // Waiting for isLoading() to be false is not enough by itself, since that also holds
        // before loading has begun; two changes show that it started and ended.
        QSignalSpy loaded(provider(), &WatchlistProvider::changed);
        auto *w = mountTab<WatchlistScreenState>();
        // Loaded after the first frame: raised, then lowered.
        EXPECT_TRUE(waitUntil([&] { return loaded.count() >= 2 && !provider()->isLoading(); }, 3000));
        return w;
    }
    static QStringList cellTitles(const QVariantMap &view)
    {
        QStringList out;
        for (const QVariant &c : view["cells"].toList())
            out << c.toMap()["card"].toMap()["title"].toString();
        return out;
    }
};
} // namespace

TEST(WatchlistRules, BandsAndEmptyTexts)
{
    // Widths on both sides of a limit pin where a band starts: 1099 still gets the band of 4, 1100
    // already the band of 5.
    const struct {
        double width;
        WatchlistGridBand band;
    } bands[] = {{599, {2, 0.62, 160}},  {600, {3, 0.65, 160}},  {800, {4, 0.67, 160}}, {1099, {4, 0.67, 160}},
                 {1100, {5, 0.70, 180}}, {1499, {5, 0.70, 180}}, {1500, {6, 0.72, 200}}};
    for (const auto &b : bands)
        EXPECT_EQ(WatchlistScreenState::gridBand(b.width), b.band) << b.width;
    EXPECT_EQ(WatchlistScreenState::viewStateFor(true, false), "loading");
    EXPECT_EQ(WatchlistScreenState::viewStateFor(false, true), "empty");
    EXPECT_EQ(WatchlistScreenState::viewStateFor(false, false), "grid");
}

TEST_F(WatchlistPageTest, AnEmptyListShowsFourEmptyViewsAndNoCounts)
{
    auto *w = mountWatchlist();
    EXPECT_FALSE(w->countsShown());
    const char *titles[] = {"İzleme listeniz boş", "Film eklenmemiş", "Dizi eklenmemiş", "Anime eklenmemiş"};
    const char *hints[]
        = {"Favori içeriklerinizi kalp ikonuna tıklayarak ekleyin", "Sevdiğiniz filmleri buraya ekleyin",
           "Takip ettiğiniz dizileri buraya ekleyin", "Anime koleksiyonunuzu oluşturun"};
    // The tab number indexes both arrays, so their order must match the tabs: 0 is the whole list,
    // then films, series and anime.
    for (int tab = 0; tab < 4; ++tab) {
        const QVariantMap view = w->tabView(tab);
        EXPECT_EQ(view["state"], "empty") << tab;
        EXPECT_EQ(view["emptyTitle"], titles[tab]);
        EXPECT_EQ(view["emptyHint"], hints[tab]);
    }
    EXPECT_EQ(w->tabs(), (QStringList {"Tümü", "Filmler", "Diziler", "Animeler"}));
}

TEST_F(WatchlistPageTest, AnimeOnlyCountsAndRemovingTheLastOfATabAfterTheDialog)
{
    add({title(1, ContentType::anime, "Ren"), title(2, ContentType::anime, "Mio")});
    auto *w = mountWatchlist();
    EXPECT_TRUE(w->countsShown());
    EXPECT_EQ(w->movieCount(), 0);
    EXPECT_EQ(w->seriesCount(), 0);
    EXPECT_EQ(w->animeCount(), 2);
    EXPECT_EQ(w->totalText(), "2 İçerik");
    // Counts are shown as soon as the list holds anything, even though these two tabs have nothing
    // of their own.
    EXPECT_EQ(w->tabView(1)["state"], "empty");
    EXPECT_EQ(w->tabView(2)["state"], "empty");
    EXPECT_EQ(cellTitles(w->tabView(3)), (QStringList {"Ren", "Mio"}));

    // "İptal" closes the dialog and keeps the entry.
    w->askRemove(3, 0);
    EXPECT_TRUE(w->removeDialogOpen());
    EXPECT_EQ(w->removeQuestion(), "Ren izleme listenizden çıkarılsın mı?");
    w->cancelRemove();
    EXPECT_FALSE(w->removeDialogOpen());
    // Gives a removal started by mistake time to run; checked right after the cancel, the size
    // could still be 2.
    settle();
    EXPECT_EQ(provider()->items().size(), 2);

    // "Çıkar": the dialog closes, and once the removal is written the red floating message shows.
    w->askRemove(3, 0);
    w->confirmRemove();
    EXPECT_FALSE(w->removeDialogOpen());
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Ren listeden çıkarıldı");
    EXPECT_EQ(host->background(), QColor(0xFFD32F2F));
    EXPECT_TRUE(host->floating());
    EXPECT_EQ(host->current().durationMs, 4000);
    EXPECT_EQ(cellTitles(w->tabView(0)), QStringList {"Mio"});

    // With "Ren" gone, "Mio" has moved up to row 0. Removing it through the first tab must empty
    // the anime tab as well.
    w->askRemove(0, 0);
    w->confirmRemove();
    // Waits for the text, not for isShown(): the message about "Ren" lasts 4 seconds and may still
    // be up, which would end the wait at once.
    ASSERT_TRUE(waitUntil([&] { return host->text() == "Mio listeden çıkarıldı"; }, 3000));
    EXPECT_EQ(w->tabView(3)["state"], "empty");
    EXPECT_FALSE(w->countsShown());
}

TEST_F(WatchlistPageTest, AFailedWriteShowsARedFailureAndKeepsTheEntry)
{
    add({title(1, ContentType::movie, "Ayna")});
    auto *w = mountWatchlist();
    // Set only after the entry is stored, because add() needs a working write. Only "set" throws;
    // other operations go through.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (QByteArray(op) == "set")
            throw PreferencesError("disk full");
    });
    w->askRemove(1, 0);
    w->confirmRemove();
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Ayna listeden çıkarılamadı");
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    // The hook is static and outlives the page, so it is removed before the store is used again.
    PreferencesStore::setFaultHook({});
    EXPECT_EQ(cellTitles(w->tabView(1)), QStringList {"Ayna"});
    // Loading again replaces what the provider had in memory, so the count of 1 speaks for the
    // stored list too.
    runTask(provider()->loadWatchlist());
    EXPECT_EQ(provider()->items().size(), 1);
}

TEST_F(WatchlistPageTest, OpeningAnEntryUsesFreshDetailsOrTheStoredTitleWhenOffline)
{
    add({title(1, ContentType::movie, "Ayna"), title(2, ContentType::series, "Ada")});
    // Only the movie has details: cast rows of their own, no TMDB id.
    server->route("GET", "/movies/1", HttpsTestServer::json(titleRow(1, "movie", 5, R"(,"casts":[{"name":"Fresh"}])")));
    auto *w = mountWatchlist();
    w->openEntry(1, 0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "movieDetail"; }, 3000));
    ASSERT_TRUE(topMovie());
    EXPECT_EQ(topMovie()->content().title(), "Başlık 1"); // the fresh details
    EXPECT_EQ(topMovie()->content().tmdbId(), 5);         // the stored TMDB id
    // The cast rows are dereferenced next, so a missing list must end the test here. "Fresh"
    // instead of "Stored" shows that the stored value fills in only what the details lack, as with
    // the id.
    ASSERT_TRUE(topMovie()->content().casts());
    EXPECT_EQ(topMovie()->content().casts()->at(0)["name"], "Fresh");
    EXPECT_FALSE(topMovie()->knownTrailerUrl);
    EXPECT_FALSE(topMovie()->openerVideoUrl());
    nav->pop();
    settle();

    // The backend is gone: the stored title opens.
    server.reset();
    // Rows count within a tab: "Ada" was added second but is row 0 of the series tab.
    w->openEntry(2, 0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "seriesDetail"; }, 5000));
    ASSERT_TRUE(qobject_cast<SeriesDetailScreenState *>(topDetail()));
    EXPECT_EQ(topDetail()->content().title(), "Ada");
    EXPECT_EQ(topDetail()->content().tmdbId(), 5);
}
