// The home tab against the loopback backend: its states, the rows and their paging, arrows,
// see-all, and the detail fetch of a tapped card.
#include "screens/detail/episodic_detail_state.h"
#include "screens/detail/movie_detail_screen.h"
#include "home_fixture.h"

#include "providers/content_provider.h"
#include "screens/all_contents/all_contents_screen.h"
#include "screens/home/desktop_section.h"
#include "screens/routes.h"
#include "support/model_checks.h"
#include "widgets/content_card.h"

#include <QSignalSpy>

namespace {
class TabTest : public HomeTest {
protected:
    ContentProvider *catalogue()
    {
        return qobject_cast<ContentProvider *>(AppStates::current()->get("ContentProvider"));
    }
    QQuickItem *row(int section) { return item(QStringLiteral("section_%1").arg(section)); }
    DesktopSectionState *rowState(int section)
    {
        auto *r = row(section);
        return r ? qvariant_cast<DesktopSectionState *>(r->property("rowState")) : nullptr;
    }
    QQuickItem *rowList(int section)
    {
        auto *r = row(section);
        return r ? qvariant_cast<QQuickItem *>(r->property("list")) : nullptr;
    }
    int pageRequests(const char *path, int page)
    {
        int n = 0;
        for (const auto &r : server->requests())
            n += r.path == path && QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("page").toInt() == page;
        return n;
    }
    // Tall enough that the first rows lie inside the window.
    HomeScreenState *showTall() { return showHome(QSize(1280, 1700)); }
    bool waitForRows()
    {
        return waitUntil([&] { return rowState(HomeScreenState::NewMovies) && rowState(0)->model()->count() > 0; },
                         8000);
    }
};
} // namespace

TEST(HomeTabRules, StateSelectorMarginsSectionsArrowsAndLoadMore)
{
    EXPECT_EQ(HomeScreenState::tabStateFor(true, "boom"), "loading"); // loading wins over an error
    EXPECT_EQ(HomeScreenState::tabStateFor(false, "boom"), "error");
    EXPECT_EQ(HomeScreenState::tabStateFor(false, ""), "content");
    const struct {
        double width;
        int margin;
    } margins[] = {{801, 40}, {800, 24}, {501, 24}, {500, 16}};
    for (const auto &c : margins)
        EXPECT_EQ(HomeScreenState::horizontalMargin(c.width), c.margin) << c.width;

    auto kinds = [](const QVariantList &l) {
        QStringList out;
        for (const QVariant &v : l) {
            const QVariantMap m = v.toMap();
            out << QStringLiteral("%1:%2:%3")
                       .arg(m["kind"].toString())
                       .arg(m["spaceBefore"].toInt())
                       .arg(m["spaceAfter"].toInt());
        }
        return out;
    };
    EXPECT_EQ(kinds(HomeScreenState::sectionsLayout(false)),
              (QStringList {"catalogue:32:48", "catalogue:0:48", "catalogue:0:48", "episodes:0:48", "episodes:0:48",
                            "catalogue:0:48", "episodes:0:60"}));
    EXPECT_EQ(kinds(HomeScreenState::sectionsLayout(true)).first(), "continueWatching:32:48");

    // Arrows: ±280 kept within the list.
    EXPECT_EQ(DesktopSectionState::arrowTarget(100, 2000, true), 0);
    EXPECT_EQ(DesktopSectionState::arrowTarget(1900, 2000, false), 2000);
    EXPECT_EQ(DesktopSectionState::arrowTarget(500, 2000, false), 780);
    EXPECT_EQ(DesktopSectionState::arrowTarget(0, 0, false), 0);
    // Load-more: within 400 of the end, or little to scroll at all.
    EXPECT_TRUE(DesktopSectionState::shouldLoadMore(0, 400));
    EXPECT_FALSE(DesktopSectionState::shouldLoadMore(0, 401));
    EXPECT_TRUE(DesktopSectionState::shouldLoadMore(1600, 2000));
    EXPECT_FALSE(DesktopSectionState::shouldLoadMore(1599, 2000));
}

// A row's cards through what the row does to them: a page appended, the same titles again, the
// Top 10 ranking them, other titles, fewer, none, a first page again. After each step the rows
// are the titles given, each with its card and rank.
TEST(ContentRowModel, SetItemsKeepsTheModelRulesAndEndsOnTheTitlesGiven)
{
    auto titles = [](std::initializer_list<int> ids) {
        QList<Content> out;
        for (int id : ids)
            out.append(Content(id, QStringLiteral("Başlık %1").arg(id), "Açıklama",
                               QStringLiteral("https://img.test/%1.jpg").arg(id), "", 7.1, {"Dram"},
                               QDateTime(QDate(2024, 3, 5), QTime(12, 0)), ContentType::movie));
        return out;
    };
    // A refresh that brings the same titles, the second one renamed.
    auto renamed = [](QList<Content> items) {
        const Content &c = items.at(1);
        items[1] = Content(c.id(), QStringLiteral("Yeni Ad"), c.description(), c.posterUrl(), "", 7.1, {"Dram"},
                           QDateTime(QDate(2024, 3, 5), QTime(12, 0)), ContentType::movie);
        return items;
    };
    const struct {
        const char *what;
        QList<Content> items;
        bool ranked;
    } steps[] = {
        {"a first page", titles({1, 2, 3}), false},
        {"the next page", titles({1, 2, 3, 4, 5}), false},
        {"the same titles", titles({1, 2, 3, 4, 5}), false},
        {"a title renamed in a refresh", renamed(titles({1, 2, 3, 4, 5})), false},
        {"renamed back, with the next page", titles({1, 2, 3, 4, 5, 6}), false},
        {"ranked", titles({1, 2, 3, 4, 5}), true},
        {"other titles", titles({7, 8}), false},
        {"fewer", titles({7}), false},
        {"none", {}, false},
        {"a first page again", titles({1, 2}), false},
    };
    ContentRowModel model;
    ModelChecks checks(&model);
    for (const auto &step : steps) {
        model.setItems(step.items, step.ranked);
        QVariantList ids, cards, ranks;
        for (int i = 0; i < step.items.size(); ++i) {
            ids.append(step.items.at(i).id());
            cards.append(ContentCardRules::cardData(step.items.at(i)));
            ranks.append(step.ranked ? i + 1 : 0);
        }
        EXPECT_EQ(roleColumn(model, ContentRowModel::ContentIdRole), ids) << step.what;
        EXPECT_EQ(roleColumn(model, ContentRowModel::CardRole), cards) << step.what;
        EXPECT_EQ(roleColumn(model, ContentRowModel::RankRole), ranks) << step.what;
    }
}

TEST_F(TabTest, RowsFillPageOnScrollWithInsertsAndTopTenShowsTenOfAll)
{
    serveCatalogue(3, 10, 5);
    makeRoot();
    auto *state = showTall();
    ASSERT_TRUE(waitForRows());
    auto *provider = catalogue();
    EXPECT_EQ(state->homeTabState(), "content");
    EXPECT_EQ(provider->topTenContents()->size(), 25);

    // Top 10: the first ten with ranks; never listens for more.
    auto *top = rowState(HomeScreenState::Top10);
    EXPECT_EQ(top->model()->count(), 10);
    EXPECT_EQ(top->model()->data(top->model()->index(9), ContentRowModel::RankRole).toInt(), 10);
    EXPECT_FALSE(top->isListening());
    EXPECT_EQ(rowState(HomeScreenState::NewMovies)
                  ->model()
                  ->data(rowState(1)->model()->index(0), ContentRowModel::RankRole)
                  .toInt(),
              0);
    for (int s : {0, 1, 2, 3})
        EXPECT_EQ(qobject_cast<QQuickItem *>(findNamed(row(s), "sectionTitle"))->property("text").toString(),
                  HomeScreenState::sectionTitle(HomeScreenState::Section(s)));

    // See-all of Top 10 takes the whole list of 25.
    click(qobject_cast<QQuickItem *>(findNamed(row(HomeScreenState::Top10), "seeAllButton")));
    ASSERT_EQ(topName(), "allContents");
    auto *page = qobject_cast<AllContentsScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "Top 10");
    EXPECT_EQ(page->contents().size(), 25);
    nav->pop();
    ASSERT_TRUE(waitForBackendIdle());

    // Movies: 20 cards; the first check after the first frame asked for nothing (far from the end).
    auto *movies = rowState(HomeScreenState::NewMovies);
    ASSERT_TRUE(movies->isListening());
    EXPECT_EQ(pageRequests("/movies", 2), 0);
    ModelChecks checks(movies->model()); // through the pages below
    QSignalSpy inserted(movies->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(movies->model(), &QAbstractItemModel::modelReset);
    auto *list = rowList(HomeScreenState::NewMovies);
    QPointer<QQuickItem> firstCard = qobject_cast<QQuickItem *>(findNamed(list, "card_1000"));
    ASSERT_TRUE(firstCard);

    // The right arrow moves 280; the left arrow at 100 goes back to 0.
    click(qobject_cast<QQuickItem *>(findNamed(row(HomeScreenState::NewMovies), "rightArrow")));
    EXPECT_TRUE(waitUntil([&] { return qAbs(movies->offset() - 280) < 0.5; }, 2000));
    list->setProperty("contentX", 100);
    click(qobject_cast<QQuickItem *>(findNamed(row(HomeScreenState::NewMovies), "leftArrow")));
    EXPECT_TRUE(waitUntil([&] { return movies->offset() == 0; }, 2000));

    // Scrolling to within 400 of the end loads page 2, appended as an insertion.
    double extent = movies->maxExtent();
    list->setProperty("contentX", extent - 100);
    ASSERT_TRUE(waitUntil([&] { return movies->model()->count() == 40; }, 5000));
    EXPECT_EQ(pageRequests("/movies", 2), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_TRUE(firstCard);                                                     // the cards already built stay
    ASSERT_TRUE(waitUntil([&] { return movies->maxExtent() > extent; }, 2000)); // laid out at its new length
    extent = movies->maxExtent();
    list->setProperty("contentX", extent);
    ASSERT_TRUE(waitUntil([&] { return movies->model()->count() == 60; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return movies->maxExtent() > extent; }, 2000));
    list->setProperty("contentX", movies->maxExtent());
    waitUntil([&] { return pageRequests("/movies", 4) == 1; });
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(pageRequests("/movies", 4), 1); // the empty page ends the paging
    list->setProperty("contentX", movies->maxExtent() - 1);
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(pageRequests("/movies", 5), 0);
    EXPECT_EQ(pageRequests("/movies", 4), 1);
}

TEST_F(TabTest, ErrorViewRetriesAndADetailFetchRebuildsTheTabThenOpensThePage)
{
    serveCatalogue(1);
    // Movie 1000's details: no cast and no TMDB id, a stream link and a trailer.
    server->route(
        "GET", "/movies/1000",
        HttpsTestServer::json(titleRow(
            1000, "movie", 5,
            R"(,"casts":[],"video_url":"https://v.example/1000.mp4","trailer_url":"https://t.example/1000")")));
    // Series 2000's details: fine, with its own TMDB id.
    server->route(
        "GET", "/series/2000",
        HttpsTestServer::json(titleRow(2000, "series", 5, R"(,"tmdb_id":77,"trailer_url":"https://t.example/s")")));
    // Movie 1001's details cannot be read: the catalogue records the error.
    server->route("GET", "/movies/1001", HttpsTestServer::json(R"({"id":1001,"title":5})"));
    makeRoot();
    // The detail pages ask TMDB for the cast: a loopback port where nothing listens.
    AppConfig::Values values = AppConfig::current();
    values.tmdbApiBaseUrl = QStringLiteral("https://127.0.0.1:9/3");
    AppConfig::overrideForTesting(values);
    auto *state = showTall();
    ASSERT_TRUE(waitForRows());

    // A card with cast rows and a TMDB id of its own keeps them when the details have none.
    const Content card
        = state->sectionItems(HomeScreenState::NewMovies).at(0).copyWith(JsonRows {Json {{"name", "Ali"}}}, 55);
    spawn(state->_navigateToContentDetails(card));
    EXPECT_TRUE(waitUntil([&] { return state->homeTabState() == "loading"; }, 2000) || topName() == "movieDetail");
    ASSERT_TRUE(waitUntil([&] { return topName() == "movieDetail"; }, 5000));
    auto *movie = qobject_cast<MovieDetailScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->content().tmdbId(), 55);
    ASSERT_TRUE(movie->content().casts());
    EXPECT_EQ(movie->content().casts()->size(), 1u);
    EXPECT_EQ(movie->openerVideoUrl(), QString("https://v.example/1000.mp4"));
    EXPECT_EQ(movie->knownTrailerUrl, QString("https://t.example/1000"));
    nav->pop();
    settle();

    // A tap on a series card: trailer only.
    ASSERT_TRUE(waitForRows());
    click(qobject_cast<QQuickItem *>(findNamed(rowList(HomeScreenState::NewSeries), "card_2000")));
    ASSERT_TRUE(waitUntil([&] { return topName() == "seriesDetail"; }, 5000));
    auto *series = qobject_cast<SeriesDetailScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(series);
    EXPECT_EQ(series->content().tmdbId(), 77);
    EXPECT_EQ(series->knownTrailerUrl, QString("https://t.example/s"));
    nav->pop();
    settle();

    // An unreadable answer: no page, the error view; "Yeniden Dene" reloads into the rows.
    state->openContent(HomeScreenState::NewMovies, 1);
    ASSERT_TRUE(waitUntil([&] { return state->homeTabState() == "error"; }, 5000));
    EXPECT_EQ(topName(), "home");
    ASSERT_TRUE(waitUntil([&] { return item("homeErrorText") != nullptr; }, 2000));
    EXPECT_TRUE(
        item("homeErrorText")->property("text").toString().startsWith("Film detaylari yuklenirken hata olustu: "));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!row(HomeScreenState::Top10) || !row(HomeScreenState::Top10)->isVisible());
    const int before = pageRequests("/movies", 1);
    click(item("retryButton"));
    ASSERT_TRUE(waitUntil([&] { return state->homeTabState() == "content"; }, 5000));
    ASSERT_TRUE(waitForRows());
    EXPECT_EQ(pageRequests("/movies", 1), before + 1);
}

TEST_F(TabTest, EmptyListsStillShowEveryCatalogueRow)
{
    makeRoot(); // nothing routed: every list comes back empty
    showTall();
    ASSERT_TRUE(waitUntil([&] { return rowState(HomeScreenState::NewAnimes) != nullptr; }, 5000));
    for (int s : {0, 1, 2, 3}) {
        EXPECT_EQ(rowState(s)->model()->count(), 0);
        EXPECT_TRUE(findNamed(row(s), "seeAllButton"));
        EXPECT_TRUE(findNamed(row(s), "leftArrow") && findNamed(row(s), "rightArrow"));
    }
}
