// Continue watching end to end: the real start-up and main window against the reference backend,
// real libmpv. Sign in, tap a new episode, watch it for 6 s, go back: the continue-watching row
// shows it with its progress; tap the card: playback resumes near the stored position.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "screens/home/home_screen.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "support/real_program_test.h"
#include "toolkit/task.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QQuickItem *findVisible(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (auto *f = findVisible(child, name))
            return f;
    return nullptr;
}

struct Scenario {
    BackendProcess *backend = nullptr;
    QQuickWindow *window = nullptr;

    QQuickItem *shown(const char *name) const { return findVisible(window->contentItem(), QString::fromLatin1(name)); }

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                     "the application root never came");
        window = mainWindow();
        CHECK_OR_END(window, "no main window");
        CHECK_OR_END(co_await eventually([&] { return shown("loginScreen"); }, 60000), "the login page never came");
        co_await WatchHistoryService::clearWatchHistory();
        CHECK_OR_END(co_await signInThroughForm(*backend), "no home screen");
        auto *home
            = qobject_cast<HomeScreenState *>(qvariant_cast<QObject *>(shown("homeScreen")->property("pageState")));
        CHECK_OR_END(home, "no home state");
        CHECK_OR_END(co_await eventually(
                         [&] { return shown("episodeTile_0") && shown("episodeRow_latestSeriesEpisodes"); }, 30000),
                     "no new-episode rows");
        CHECK_OR_END(!shown("continueWatchingSection"), "a continue-watching row before anything was watched");

        // Bring the "Yeni Dizi Bölümleri" row on screen and tap its first tile.
        QQuickItem *list = shown("homeList");
        QQuickItem *row = shown("episodeRow_latestSeriesEpisodes");
        auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
        list->setProperty("contentY", row->mapToItem(content, QPointF(0, 0)).y());
        QQuickItem *tile = nullptr;
        CHECK_OR_END(co_await eventually(
                         [&] {
                             tile = findVisible(row, QStringLiteral("episodeTile_0"));
                             return centreInWindow(tile);
                         },
                         5000),
                     "no tile on screen");
        clickItem(tile);
        CHECK_OR_END(co_await eventually([] { return topPlayer() != nullptr; }, 20000), "the player did not open");
        QPointer<VideoPlayerScreenState> page = topPlayer();
        const QString contentId = page->args().contentId.value_or(QString());
        // Not near its end (the shortest clip lasts 15 s): a record in its last 5 s starts over.
        CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 6; }, 60000),
                     "the episode did not play for 6 s");
        const int played = page->positionSeconds();
        const int duration = page->durationSeconds();
        page->back();
        CHECK_OR_END(co_await eventually([&] { return !page; }, 10000), "the player did not close");

        // The row shows the episode with its progress.
        CHECK_OR_END(co_await eventually([&] { return shown("continueCard_0"); }, 15000), "no continue-watching card");
        CHECK_OR_END(home->continueWatching().size() == 1, "not one record");
        const WatchHistory record = home->continueWatching().first();
        EXPECT_EQ(record.id(), contentId);
        EXPECT_EQ(record.contentType(), "series");
        EXPECT_GE(record.position(), played - 1);
        EXPECT_EQ(record.totalDuration(), duration);
        auto *fill = findVisible(shown("continueCard_0"), QStringLiteral("progressFill"));
        CHECK_OR_END(fill, "no progress bar");
        EXPECT_GT(fill->width(), 0);
        EXPECT_FALSE(findVisible(shown("continueCard_0"), QStringLiteral("episodeLabel"))
                         ->property("text")
                         .toString()
                         .isEmpty());

        // Tap the card: the same episode resumes near where it stopped. The list is still scrolled
        // to the new-episode row; the card's row is at its top.
        list->setProperty("contentY", list->property("originY"));
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(shown("continueCard_0")); }, 5000),
                     "the continue-watching card did not scroll into view");
        clickItem(shown("continueCard_0"));
        CHECK_OR_END(co_await eventually([] { return topPlayer() != nullptr; }, 20000),
                     "the card did not open the player");
        page = topPlayer();
        EXPECT_EQ(page->args().episodeId, record.episodeId());
        CHECK_OR_END(
            co_await eventually([&] { return page && !page->isLoading() && page->positionSeconds() > 0; }, 30000),
            "the resumed episode did not play");
        EXPECT_GE(page->positionSeconds(), record.position() - 2);
        EXPECT_LE(page->positionSeconds(), record.position() + 6);
        page->back();
        co_await eventually([&] { return !page; }, 10000);
        QCoreApplication::exit(0);
    }
};

class ContinueWatchingEndToEnd : public RealProgramTest {};

TEST_F(ContinueWatchingEndToEnd, WatchGoBackSeeProgressAndResumeFromTheCard)
{
    // Episodes' share links on the backend's file host.
    env.changeConfig(
        [&](AppConfig::Values &v) { v.mediafireDomain = QStringLiteral("127.0.0.1:%1/share/").arg(backend->port()); });
    Scenario scenario;
    scenario.backend = backend.get();
    EXPECT_EQ(runScenario([&scenario] { return scenario.run(); }, 300000), 0);
}

} // namespace
