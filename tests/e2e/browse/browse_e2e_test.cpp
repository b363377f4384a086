// Search, discover and watchlist end to end on a real X server against the reference backend:
// sign in, type a query into the search page opened from the pill, see the results ranked, open
// one, put it on the watchlist with the heart on its page, find it on the watchlist page and
// remove it there.
#include "config/app_config.h"
#include "providers/app_states.h"
#include "providers/watchlist_provider.h"
#include "screens/detail/detail_page_state.h"
#include "screens/routes.h"
#include "screens/search/search_screen.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/gate_window.h"
#include "support/test_environment.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {
Navigator *findNavigator(QQuickItem *from)
{
    if (auto *n = qobject_cast<Navigator *>(from))
        return n;
    for (QQuickItem *c : from->childItems())
        if (auto *n = findNavigator(c))
            return n;
    return nullptr;
}

QString lowerText(const Json &r, const char *key)
{
    return r.contains(key) && r[key].is_string() ? QString::fromStdString(r[key].get<std::string>()).toLower()
                                                 : QString();
}
} // namespace

TEST(BrowseEndToEnd, SearchRankedOpenAResultThenWatchlistShowsAndRemovesIt)
{
    BackendProcess backend;
    ASSERT_TRUE(backend.start(240000)) << backend.errorString().toStdString();
    TestEnvironment env;
    // The detail page's cast comes from the backend's TMDB stand-in.
    env.useBackendWithStandIns(backend);
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    env.useFakeKeys();
    env.freshPreferences();

    auto app = std::make_unique<GateWindow>();
    QQuickWindow *window = app->window.get();
    auto shown = [&](const QString &name) { return app->shown(name); };
    auto waitFor = [&](const QString &name, int ms = 15000) { return app->waitFor(name, ms); };
    auto click = [&](QQuickItem *i) {
        ASSERT_TRUE(i);
        app->click(i);
    };

    ASSERT_TRUE(waitFor("loginScreen"));
    ASSERT_TRUE(app->signIn(backend.options().demoEmail, backend.options().demoPassword));
    Navigator *nav = findNavigator(window->contentItem());
    ASSERT_TRUE(nav);

    // The pill opens the search page; typing waits, then the ranked results appear.
    click(shown("searchPill"));
    ASSERT_TRUE(waitFor("searchScreen"));
    auto *search = qobject_cast<SearchScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(search);
    // The field takes the focus after the page's first frame.
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem *field = shown("searchField");
            return field && field->hasActiveFocus();
        },
        5000));
    for (QChar ch : QStringLiteral("son"))
        QTest::keyClick(window, ch.toLatin1());
    ASSERT_TRUE(waitUntil([&] { return search->viewState() == "results"; }, 10000))
        << search->viewState().toStdString();
    ASSERT_TRUE(waitFor("result_0"));
    const QList<Json> results = search->searchResults();
    ASSERT_GE(results.size(), 4);
    // Titles or original names starting with the query come before those that only contain it.
    auto starts = [](const Json &r) {
        return lowerText(r, "title").startsWith("son") || lowerText(r, "original_name").startsWith("son");
    };
    bool seenContainsOnly = false;
    for (const Json &r : results) {
        if (!starts(r))
            seenContainsOnly = true;
        else
            EXPECT_FALSE(seenContainsOnly) << r.dump();
    }
    EXPECT_TRUE(seenContainsOnly);
    EXPECT_EQ(findShownItem(shown("result_0"), "resultTitle")->property("text").toString(),
              QString::fromStdString(results[0]["title"].get<std::string>()));

    // A click opens the title's page.
    click(shown("result_0"));
    ASSERT_TRUE(waitUntil([&] { return nav->current()->name().endsWith("Detail"); }, 10000));
    const qint64 id = results[0]["id"].get<qint64>();
    auto *detail = qobject_cast<DetailPageState *>(nav->current()->pageState());
    ASSERT_TRUE(detail);
    const Content opened = detail->content();
    EXPECT_EQ(opened.id(), id);

    // The heart on its page puts it on the watchlist.
    auto *watchlist = qobject_cast<WatchlistProvider *>(AppStates::current()->get("WatchlistProvider"));
    ASSERT_TRUE(waitFor("heartButton"));
    EXPECT_FALSE(detail->inWatchlist());
    click(shown("heartButton"));
    ASSERT_TRUE(waitUntil([&] { return detail->inWatchlist(); }, 5000));
    EXPECT_TRUE(watchlist->isInWatchlist(id, opened.type()));
    nav->pop();
    nav->pop();
    ASSERT_TRUE(waitUntil([&] { return nav->current()->name() != "search" && shown("homeScreen"); }, 5000));

    // The watchlist tab shows it, counted; the cross and "Çıkar" remove it.
    click(shown("navItem_2"));
    ASSERT_TRUE(waitFor("watchlistScreen"));
    const QString card = QStringLiteral("watchlistCard_%1").arg(id);
    ASSERT_TRUE(waitFor(card, 5000));
    EXPECT_EQ(shown("totalText")->property("text").toString(), "1 İçerik");
    click(shown(QStringLiteral("removeButton_%1").arg(id)));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *q = shown("removeQuestion");
            return q && q->property("text").toString() == opened.title() + " izleme listenizden çıkarılsın mı?";
        },
        5000));
    click(shown("confirmRemove"));
    SnackBarHost *host = SnackBarHost::of(nav);
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitUntil([&] { return host->text() == opened.title() + " listeden çıkarıldı"; }, 5000));
    ASSERT_TRUE(waitFor("watchlistEmpty_0", 5000));
    EXPECT_EQ(findShownItem(shown("watchlistEmpty_0"), "emptyTitle")->property("text").toString(),
              "İzleme listeniz boş");
    EXPECT_FALSE(shown("watchlistCounts"));

    // The discover tab fills its grid from the backend's discover list.
    click(shown("navItem_1"));
    ASSERT_TRUE(waitFor("discoverScreen"));
    EXPECT_TRUE(waitUntil(
        [&] {
            auto *grid = shown("discoverGrid_0");
            return grid && grid->property("count").toInt() > 0;
        },
        15000));

    app.reset();
    env.restore();
    EXPECT_EQ(backend.stop(), 0);
}
