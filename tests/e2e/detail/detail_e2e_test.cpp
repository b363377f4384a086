// The detail pages end to end: the real start-up sequence and main window against the reference
// backend with its generated media. Sign in, open a movie from the home rows and press İZLE (the
// clip plays), then open a series, choose season 2, play its first episode, let it end, and see
// the second episode's player page take its place.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/test_environment.h"
#include "toolkit/task.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {


void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (!from)
        return;
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *c : from->childItems())
        collect(c, name, out);
}

// The first visible item of that name inside the window.
QQuickItem *shown(const char *name)
{
    QQuickWindow *w = mainWindow();
    QList<QQuickItem *> all;
    collect(w ? w->contentItem() : nullptr, QString::fromLatin1(name), all);
    for (QQuickItem *i : all)
        if (i->isVisible() && i->width() > 0)
            return i;
    return nullptr;
}

void click(QQuickItem *item)
{
    const QPoint c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, c);
}

VideoPlayerScreenState *topPlayer()
{
    Navigator *root = tesmoraNavigatorKey().currentState();
    return root && root->current() ? qobject_cast<VideoPlayerScreenState *>(root->current()->pageState()) : nullptr;
}

struct Scenario {
    BackendProcess *backend = nullptr;

    QCoro::Task<void> run()
    {
        // A session kept from an earlier run of this test (same HOME) opens the home page directly.
        CHECK_OR_END(co_await eventually([] { return shown("loginScreen") || shown("homeScreen"); }, 90000),
                     "neither the login page nor the home page");
        const bool signedIn = shown("homeScreen") != nullptr;
        co_await WatchHistoryService::clearWatchHistory();
        QQuickWindow *window = mainWindow();
        auto type = [&](const char *field, const QString &text) {
            auto *input = qvariant_cast<QQuickItem *>(shown(field)->property("input"));
            click(input);
            for (QChar ch : text)
                QTest::keyClick(window, ch.toLatin1());
        };
        if (!signedIn) {
            type("emailField", backend->options().demoEmail);
            type("passwordField", backend->options().demoPassword);
            click(shown("loginButton"));
        }
        CHECK_OR_END(co_await eventually([] { return shown("homeScreen") != nullptr; }, 30000), "no home page");
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");

        // A movie from the "Yeni Filmler" row: its page with the backdrop, then İZLE plays the clip.
        auto firstCard = [](const char *section) -> QQuickItem * {
            QQuickItem *row = shown(section);
            if (!row)
                return nullptr;
            QList<QQuickItem *> cards;
            collect(row, QStringLiteral("contentCard"), cards);
            return cards.isEmpty() ? nullptr : cards.first();
        };
        CHECK_OR_END(co_await eventually([&] { return firstCard("section_1") != nullptr; }, 30000), "no movie cards");
        // The row starts at the bottom of the window: scroll it into view first.
        if (auto *list = shown("homeList"))
            list->setProperty("contentY", 450);
        co_await QCoro::sleepFor(200ms);
        click(firstCard("section_1"));
        const bool pageCame = co_await eventually([] { return shown("movieDetailScreen") != nullptr; }, 20000);
        if (!pageCame)
            mainWindow()->grabWindow().save(QStringLiteral("/tmp/e2e-detail-fail.png"));
        CHECK_OR_END(pageCame, "the movie page never came");
        CHECK_OR_END(co_await eventually([] {
            auto *b = shown("detailBackdrop");
            return b && b->property("backdropShown").toBool();
        }, 20000), "the movie page's backdrop never came");
        CHECK_OR_END(co_await eventually([] { return shown("castList") != nullptr; }, 10000), "no cast strip");
        if (!shots.isEmpty()) {
            co_await QCoro::sleepFor(500ms);
            window->grabWindow().save(shots + "/movie-detail.png");
        }
        click(shown("watchButton"));
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "the movie did not play" << videoSurfaceState());
        EXPECT_EQ(topPlayer()->property("title").toString().isEmpty(), false);
        topPlayer()->back();
        CHECK_OR_END(co_await eventually([] { return shown("movieDetailScreen") != nullptr && !topPlayer(); }, 10000),
                     "the player did not close");
        click(shown("backButton"));
        CHECK_OR_END(co_await eventually([] { return shown("homeScreen") && !shown("movieDetailScreen"); }, 10000),
                     "the movie page did not close");

        // A series: season 2 from the menu, its first episode, played to its end.
        auto *homeList = shown("homeList");
        if (homeList)
            homeList->setProperty("contentY", 900);
        co_await QCoro::sleepFor(200ms);
        CHECK_OR_END(co_await eventually([&] { return firstCard("section_2") != nullptr; }, 30000), "no series cards");
        click(firstCard("section_2"));
        CHECK_OR_END(co_await eventually([] { return shown("seriesDetailScreen") && shown("seasonSelector"); }, 20000),
                     "the series page with its seasons never came");
        Navigator *root = tesmoraNavigatorKey().currentState();
        auto *series = qobject_cast<EpisodicDetailState *>(root->current()->pageState());
        CHECK_OR_END(series && series->seasonCount() >= 2, "the series has fewer than two seasons");
        click(shown("seasonSelector"));
        CHECK_OR_END(co_await eventually([] { return shown("seasonMenuItem_2") != nullptr; }, 5000), "no season menu");
        co_await QCoro::sleepFor(300ms); // the menu has opened where it is clicked
        click(shown("seasonMenuItem_2"));
        CHECK_OR_END(co_await eventually([&] { return series->selectedSeason() == 2 && shown("episodeRow_0"); }, 5000),
                     "season 2 was not chosen");
        EXPECT_EQ(shown("episodeHeading")->property("text").toString(), "Sezon 2 Bölümleri");
        if (!shots.isEmpty()) {
            co_await QCoro::sleepFor(500ms);
            window->grabWindow().save(shots + "/series-detail.png");
        }
        QList<QQuickItem *> stills;
        collect(shown("episodeRow_0"), QStringLiteral("episodeStill"), stills);
        CHECK_OR_END(!stills.isEmpty(), "no still in the first row");
        shown("detailScroll")->setProperty("contentY", 0);
        // The row may lie below the window: scroll it into view first.
        QQuickItem *still = stills.first();
        const double y = still->mapToItem(shown("detailScroll")->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        shown("detailScroll")->setProperty("contentY", std::max(0.0, y - 200));
        co_await QCoro::sleepFor(200ms);
        click(still);
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "episode 1 did not play" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> first = topPlayer();
        EXPECT_TRUE(first->title().contains("2. Sezon 1. Bölüm")) << first->title().toStdString();
        EXPECT_TRUE(first->hasNextEpisode());
        const int depth = root->depth();
        // Let it end: jump close to the end of the clip.
        first->seekTo(std::max(0.0, double(first->durationSeconds()) - 1.5));
        CHECK_OR_END(co_await eventually([&] { return topPlayer() && topPlayer() != first.data(); }, 30000),
                     "episode 2 did not follow");
        EXPECT_TRUE(topPlayer()->title().contains("2. Sezon 2. Bölüm")) << topPlayer()->title().toStdString();
        EXPECT_EQ(root->depth(), depth);
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "episode 2 did not play" << videoSurfaceState());
        topPlayer()->back();
        CHECK_OR_END(co_await eventually([] { return shown("seriesDetailScreen") != nullptr && !topPlayer(); }, 10000),
                     "the player did not close back to the series page");
        QCoreApplication::exit(0);
    }
};

TEST(DetailEndToEnd, MovieAndSeriesPagesPlayAndHandOverToTheNextEpisode)
{
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(480000)) << backend.errorString().toStdString();

    TestEnvironment env;
    env.useBackendWithStandIns(backend);

    Scenario scenario;
    scenario.backend = &backend;
    const int code = runScenarioInRealStartup([&scenario] { return scenario.run(); }, 400000);
    EXPECT_EQ(code, 0);
    env.restore();
}

} // namespace
