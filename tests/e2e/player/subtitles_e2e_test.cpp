// The subtitle the player page draws itself, in the real program: real start-up and window, real
// libmpv on the reference backend's sample clip (a Turkish subtitle track with a cue every 4 s),
// real clicks on the track dialog and the style sheet, and the preferences page.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "screens/routes.h"
#include "screens/player_preferences/player_preferences_screen.h"
#include "screens/video_player/player_dialogs.h"
#include "screens/video_player/video_player_screen.h"
#include "services/playback/player_preferences_service.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/find_item.h"
#include "toolkit/task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

QQuickItem *named(QQuickWindow *window, const char *name)
{
    return findInTree(window->contentItem(), QString::fromLatin1(name));
}

// A real click in the middle of an item.
void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, p.toPoint());
}

// Pixels of the area that pass a colour test (tolerant of the controls' gradient drawn over them).
int pixels(const QImage &image, QRect area, const std::function<bool(QColor)> &test)
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}
bool yellowish(QColor c)
{
    return c.red() > 150 && c.green() > 140 && c.blue() < 110;
}
bool blueish(QColor c)
{
    return c.blue() > 150 && c.red() < 90 && c.blue() > c.green();
}

// True once `stored` (a read of the stored preferences) holds, tried every 20 ms; false after 5 s.
QCoro::Task<bool> eventuallyStored(std::function<QCoro::Task<bool>()> stored)
{
    QElapsedTimer t;
    t.start();
    while (!co_await stored()) {
        if (t.elapsed() > 5000)
            co_return false;
        co_await QCoro::sleepFor(20ms);
    }
    co_return true;
}

struct Scenario {
    BackendProcess *backend = nullptr;

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                     "the application root never came");
        QQuickWindow *window = mainWindow();
        CHECK_OR_END(window, "no main window");
        CHECK_OR_END(co_await eventually([&] { return named(window, "loginScreen"); }, 60000), "no login page");
        Navigator *root = tesmoraNavigatorKey().currentState();

        // The stored style the page starts from: 120 %, yellow on opaque blue.
        co_await PlayerPreferencesService::setSubtitleSizePercent(120);
        co_await PlayerPreferencesService::setSubtitleColor(QColor::fromRgba(0xFFFFEB3Bu));
        co_await PlayerPreferencesService::setSubtitleBackgroundColor(QColor::fromRgba(0xFF2196F3u));
        co_await PlayerPreferencesService::setSubtitleVerticalPosition(100.0); // a past run stored its own

        VideoPlayerArgs args;
        args.title = QStringLiteral("Altyazılı Film");
        args.videoUrl = backend->baseUrl() + QStringLiteral("/media/videos/sample-2.mp4");
        Route *route = Routes::videoPlayer(args);
        root->push(route);
        QPointer<VideoPlayerScreenState> page = qobject_cast<VideoPlayerScreenState *>(route->pageState());
        CHECK_OR_END(
            co_await eventually([&] { return page && !page->isLoading() && page->hasSubtitleTracks(); }, 40000),
            "the clip did not load its tracks");
        // The preferred audio is Turkish, so no subtitle is chosen by itself.
        EXPECT_EQ(page->selectedSubtitleIndex(), -1);
        // Chosen while the clip plays: a load's later track report keeps the user's choice.
        CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 1; }, 20000),
                     "the clip did not play");

        // Chosen once libmpv holds the whole clip: a track it had dropped would then be read again
        // from the file's start, which could leave playback buffering for good. The page draws no
        // subtitle by itself, but libmpv keeps the track it selected.
        CHECK_OR_END(co_await eventually(
                         [&] {
                             const MpvNativePlayer::Snapshot p = page->player()->snapshot();
                             return p.timePos && p.cacheDuration && page->durationSeconds() > 0
                                    && *p.timePos + p.cacheDuration->toDouble() >= page->durationSeconds() - 1;
                         },
                         20000),
                     "the clip was never buffered to its end" << videoSurfaceState());
        EXPECT_EQ(page->player()->snapshot().subtitleTrack, QStringLiteral("1"));

        // The subtitle button opens the dialog; row 0 is "Altyazı Kapalı", row 1 "Türkçe".
        auto openDialog = [&]() -> QCoro::Task<bool> {
            page->pointerActivity();
            const bool shown = co_await eventually(
                [&] {
                    QQuickItem *controls = named(window, "controlsOverlay");
                    return controls && controls->isEnabled() && controls->opacity() == 1;
                },
                5000);
            if (!shown)
                co_return false;
            const bool drawn = co_await nextFrame(window);
            if (!drawn)
                co_return false;
            click(window, named(window, "subtitleButton"));
            co_return co_await eventually([&] { return named(window, "dialogRow1"); }, 5000);
        };
        CHECK_OR_END(co_await openDialog(), "no subtitle dialog");
        EXPECT_EQ(named(window, "dialogTitle")->property("text").toString(), QStringLiteral("Altyazı Seçimi"));
        EXPECT_EQ(findInTree(named(window, "dialogRow1"), QStringLiteral("dialogRowText"))->property("text").toString(),
                  QStringLiteral("Türkçe"));
        click(window, named(window, "dialogRow1"));
        const int chosenAt = page->positionSeconds();
        CHECK_OR_END(co_await eventually([&] { return page->selectedSubtitleIndex() == 0; }, 3000), "not chosen");

        QQuickItem *text = named(window, "subtitleText");
        QQuickItem *box = named(window, "subtitleBox");
        CHECK_OR_END(text && box, "no subtitle layer");
        CHECK_OR_END(co_await eventually(
                         [&] {
                             return box->isVisible()
                                    && text->property("text").toString().startsWith(QStringLiteral("Örnek altyazı"));
                         },
                         10000),
                     // Where the position stood tells a playback stuck in the track switch's
                     // seek (the position has not moved) from one that plays on without cues.
                     "the cue never appeared: '" << text->property("text").toString().toStdString() << "'; chosen at "
                                                 << chosenAt << " s, now at " << page->positionSeconds() << " s of "
                                                 << page->durationSeconds() << " s, playing " << page->isPlaying()
                                                 << ", page's subtitle index " << page->selectedSubtitleIndex()
                                                 << videoSurfaceState());
        EXPECT_EQ(text->property("color").value<QColor>().rgba(), 0xFFFFEB3Bu);
        EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 48);
        // Drawn by the page: blue box with yellow glyphs, 100 px above the bottom.
        auto boxInScene = [&] { return box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).toRect(); };
        // The page settles its layout after the window's size (slow under load).
        co_await eventually([&] { return std::abs(window->height() - boxInScene().bottom() - 1 - 100) <= 2; }, 3000);
        QRect boxRect = boxInScene();
        EXPECT_NEAR(window->height() - boxRect.bottom() - 1, 100, 2);
        QImage shot = window->grabWindow();
        shot.save(QDir::temp().filePath(QStringLiteral("tesmora-subtitles-e2e.png")));
        EXPECT_GT(pixels(shot, boxRect, blueish), boxRect.width() * boxRect.height() / 4);
        EXPECT_GT(pixels(shot, boxRect, yellowish), 100);

        // Off and on again: only the page's drawing changes, libmpv's track stays, and the next cue
        // comes while the clip plays on.
        CHECK_OR_END(co_await openDialog(), "no subtitle dialog");
        click(window, named(window, "dialogRow0"));
        CHECK_OR_END(
            co_await eventually([&] { return page->selectedSubtitleIndex() == -1 && !box->isVisible(); }, 3000),
            "the subtitle did not go off");
        EXPECT_EQ(page->player()->snapshot().subtitleTrack, QStringLiteral("1"));
        CHECK_OR_END(co_await openDialog(), "no subtitle dialog");
        click(window, named(window, "dialogRow1"));
        const int onAgainAt = page->positionSeconds();
        CHECK_OR_END(co_await eventually(
                         [&] {
                             return box->isVisible()
                                    && text->property("text").toString().startsWith(QStringLiteral("Örnek altyazı"));
                         },
                         10000),
                     "the cue did not come back; on again at " << onAgainAt << " s, now at " << page->positionSeconds()
                                                               << " s" << videoSurfaceState());
        EXPECT_EQ(page->player()->snapshot().subtitleTrack, QStringLiteral("1"));

        // Paused early in a cue (each lasts 3 s from second 1, 5, 9, ...), the cue stays as it was.
        CHECK_OR_END(
            co_await eventually(
                [&] { return page->positionSeconds() % 4 == 1 && !text->property("text").toString().isEmpty(); },
                10000),
            "no cue start");
        page->playPause();
        CHECK_OR_END(co_await eventually([&] { return !page->isPlaying(); }, 3000), "did not pause");
        co_await eventually(
            [&] { return text->property("text").toString().startsWith(QStringLiteral("Örnek altyazı")); }, 3000);
        const QString cue = text->property("text").toString();
        EXPECT_TRUE(cue.startsWith(QStringLiteral("Örnek altyazı")));
        // A fixed window, as what is checked is that nothing happens: longer than one cue lasts.
        co_await QCoro::sleepFor(4500ms);
        EXPECT_EQ(text->property("text").toString(), cue);
        EXPECT_TRUE(box->isVisible());
        shot = window->grabWindow();
        EXPECT_GT(pixels(shot, boxRect, yellowish), 100);

        // The style sheet: cyan text for this page only.
        click(window, named(window, "subtitleButton"));
        CHECK_OR_END(co_await eventually([&] { return named(window, "styleSettingsAction"); }, 5000), "no dialog");
        click(window, named(window, "styleSettingsAction"));
        CHECK_OR_END(co_await eventually([&] { return named(window, "textColor4"); }, 5000), "no style sheet");
        click(window, named(window, "textColor4"));
        CHECK_OR_END(
            co_await eventually([&] { return text->property("color").value<QColor>().rgba() == 0xFF00BCD4u; }, 3000),
            "the sheet did not restyle the subtitle");
        click(window, named(window, "sheetApplyButton"));
        CHECK_OR_END(co_await eventually([&] { return root->current() == route; }, 3000), "the sheet stayed");
        EXPECT_EQ((co_await PlayerPreferencesService::getSubtitleColor()).rgba(), 0xFFFFEB3Bu);

        // Placing mode: a real drag raises the subtitle and stores its place; a click on the box
        // ends the mode.
        click(window, named(window, "subtitleButton"));
        CHECK_OR_END(co_await eventually([&] { return named(window, "styleSettingsAction"); }, 5000), "no dialog");
        click(window, named(window, "styleSettingsAction"));
        CHECK_OR_END(co_await eventually([&] { return named(window, "placeSubtitleButton"); }, 5000), "no style sheet");
        click(window, named(window, "placeSubtitleButton"));
        CHECK_OR_END(co_await eventually([&] { return page->subtitleDragMode() && root->current() == route; }, 3000),
                     "placing mode did not start");
        // The box's column places it under the apply badge, which shows in placing mode, when the
        // window next draws: pressed where it is then.
        CHECK_OR_END(co_await eventually(
                         [&] {
                             QQuickItem *area = named(window, "subtitleDragArea");
                             QQuickItem *badge = named(window, "subtitleApplyBadge");
                             return area && area->isEnabled() && badge && badge->isVisible();
                         },
                         3000),
                     "the subtitle cannot be dragged");
        CHECK_OR_END(co_await nextFrame(window), "placing mode was not drawn");
        QPoint at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        for (int i = 0; i < 6; ++i) {
            at.ry() -= 10;
            QTest::mouseMove(window, at);
            co_await QCoro::sleepFor(30ms); // paced as a hand moves
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        EXPECT_NEAR(page->subtitleVerticalPosition(), 160, 1);
        // The place is stored a turn or more after the release.
        double stored = 0;
        co_await eventuallyStored([&]() -> QCoro::Task<bool> {
            stored = co_await PlayerPreferencesService::getSubtitleVerticalPosition();
            co_return std::abs(stored - page->subtitleVerticalPosition()) <= 0.01;
        });
        EXPECT_NEAR(stored, page->subtitleVerticalPosition(), 0.01);
        EXPECT_TRUE(page->subtitleDragMode());
        click(window, box);
        CHECK_OR_END(co_await eventually([&] { return !page->subtitleDragMode(); }, 3000),
                     "a click on the subtitle did not end placing mode");

        page->back();
        CHECK_OR_END(co_await eventually([&] { return !page; }, 5000), "the player did not close");

        // The preferences page, as the profile tab opens it, shows the stored style.
        Route *prefs = Routes::playerPreferences();
        root->push(prefs);
        QPointer<PlayerPreferencesScreenState> p = qobject_cast<PlayerPreferencesScreenState *>(prefs->pageState());
        CHECK_OR_END(co_await eventually([&] { return p && !p->loading(); }, 5000),
                     "the preferences page did not load");
        QQuickItem *preview = named(window, "previewText");
        CHECK_OR_END(preview, "no preview");
        EXPECT_EQ(preview->property("color").value<QColor>().rgba(), 0xFFFFEB3Bu);
        EXPECT_EQ(named(window, "sizeLabel")->property("text").toString(), QStringLiteral("120%"));
        click(window, named(window, "resetButton"));
        int size = 0;
        co_await eventuallyStored([&]() -> QCoro::Task<bool> {
            size = co_await PlayerPreferencesService::getSubtitleSizePercent();
            co_return size == 100;
        });
        EXPECT_EQ(size, 100);
        click(window, named(window, "backButton"));
        CHECK_OR_END(co_await eventually([&] { return !p; }, 5000), "the preferences page did not close");

        QCoreApplication::exit(0);
    }
};

TEST(SubtitlesEndToEnd, TheChosenTrackIsDrawnByThePageStyledAndStaysWhilePaused)
{
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(480000)) << backend.errorString().toStdString();

    auto values = realProgramSettings(backend);
    values.tmdbApiBaseUrl = backend.baseUrl() + QStringLiteral("/3");
    values.tmdbImageBaseUrl = backend.baseUrl();
    AppConfig::overrideForTesting(values);

    Scenario scenario;
    scenario.backend = &backend;
    const int code = runScenarioInRealStartup([&scenario] { return scenario.run(); }, 300000);
    EXPECT_EQ(code, 0);
    AppConfig::resetForTesting();
}

} // namespace
