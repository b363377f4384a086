// The player page's behaviour, headless: history, end of file and hand-over, and dispose.
#include "player_page_fixture.h"

#include "services/catalogue/watch_history_service.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>

using namespace std::chrono_literals;

namespace {

WatchHistory record(qint64 position, qint64 duration = 1200)
{
    return WatchHistory(QStringLiteral("42"), QStringLiteral("Film"), QString(), QStringLiteral("movie"), position,
                        duration, QDateTime::currentDateTime());
}

TEST_F(PlayerPageTest, HistoryIsSavedEveryTenSecondsFromFiveSecondsAlsoWhilePausedNeverForTrailers)
{
    Clock::setTimeScale(0.01); // 10 s ticks every 100 ms
    const struct {
        const char *name;
        int position;
        bool trailer;
        bool pauseAfterStart;
        bool saves;
    } cases[] = {
        {"4 s", 4, false, false, false},
        {"5 s", 5, false, false, true},
        {"paused after the start", 30, false, true, true},
        {"a trailer", 30, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        saves.clear();
        VideoPlayerArgs a = movie();
        a.isTrailer = c.trailer;
        auto *s = open(a);
        ASSERT_TRUE(started());
        MpvNativePlayer *p = c.trailer ? TrailerPlayerHolder::instance().player() : player();
        emit p->durationStream(100000);
        emit p->positionStream(c.position * 1000);
        emit p->playingStream(true);
        if (c.pauseAfterStart)
            emit p->playingStream(false);
        // Two ticks of the save timer (a coarse timer, as the program's).
        if (c.saves)
            waitUntil([&] { return saves.size() >= 2; }, 2000);
        else
            waitPastProgramTimer(20s, Qt::CoarseTimer);
        if (c.saves) {
            ASSERT_GE(saves.size(), 2);
            EXPECT_EQ(saves.last().position(), c.position);
            EXPECT_EQ(saves.last().totalDuration(), 100);
            EXPECT_EQ(saves.last().id(), QStringLiteral("42"));
            EXPECT_EQ(saves.last().posterUrl(), QStringLiteral("https://img.example.test/p.jpg"));
        } else {
            EXPECT_TRUE(saves.isEmpty());
        }
        const int before = int(saves.size());
        EXPECT_FALSE(s->isTrailer() && !c.trailer);
        nav.pop(); // one more on dispose
        EXPECT_EQ(saves.size(), c.saves ? before + 1 : 0);
        settle();
    }
}

TEST_F(PlayerPageTest, EndOfFileRuleHandsOverOnce)
{
    const struct {
        const char *name;
        int position, duration;
        bool handsOver;
    } cases[] = {
        {"95 of 100", 95, 100, true},
        {"94 of 100", 94, 100, false},
        {"duration 1", 1, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        auto *s = open(episode([&calls](QObject *) -> QCoro::Task<void> {
            ++calls;
            co_return;
        }));
        ASSERT_TRUE(started());
        emit player()->durationStream(c.duration * 1000);
        emit player()->positionStream(c.position * 1000);
        emit player()->completedStream(true);
        emit player()->completedStream(true);
        if (c.handsOver)
            waitUntil([&] { return calls == 1; }, 1000);
        settle();
        EXPECT_EQ(calls, c.handsOver ? 1 : 0);
        EXPECT_EQ(s->autoNextTriggered(), c.handsOver);
        nav.pop();
        settle();
    }

    // Without a callback only the spinner goes.
    auto *s = open(movie(), false);
    ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
    emit player()->durationStream(100000);
    emit player()->positionStream(99000);
    emit player()->completedStream(true);
    EXPECT_FALSE(s->isLoading());
    EXPECT_FALSE(s->isLeaving());
}

// A film or the last episode of a season that played to its end stays at its last frame; play
// (Space, the control, a tap) starts it over from 0.
TEST_F(PlayerPageTest, PlayAtTheEndStartsOver)
{
    for (const bool lastEpisode : {false, true}) {
        SCOPED_TRACE(lastEpisode ? "the last episode of a season" : "a film");
        VideoPlayerArgs args = lastEpisode ? episode({}) : movie();
        auto *s = open(args);
        ASSERT_TRUE(started());
        emit player()->durationStream(100000);
        emit player()->positionStream(100000);
        emit player()->completedStream(true);
        emit player()->playingStream(false);
        EXPECT_FALSE(s->isLoading());
        EXPECT_FALSE(s->isLeaving());
        fake.clearLog();
        EXPECT_TRUE(s->keyPressed(Qt::Key_Space, false));
        const QStringList actions = mpvActions();
        const int seek = int(actions.indexOf(QStringLiteral("cmd seek 0.000 absolute")));
        const int play = int(actions.indexOf(QStringLiteral("set pause=no")));
        EXPECT_GE(seek, 0) << actions.join(QStringLiteral(" | ")).toStdString();
        EXPECT_GT(play, seek) << actions.join(QStringLiteral(" | ")).toStdString();
        // Paused in the middle it only plays on.
        emit player()->playingStream(true);
        emit player()->positionStream(40000);
        s->playPause();
        emit player()->playingStream(false);
        fake.clearLog();
        s->playPause();
        EXPECT_EQ(matching(QStringLiteral("cmd seek")), QStringList());
        EXPECT_EQ(matching(QStringLiteral("set pause")), QStringList {QStringLiteral("set pause=no")});
        nav.pop();
        settle();
    }
}

TEST_F(PlayerPageTest, HandOverReleasesInputThenCallsTheCallbackAndIsUndoneWhenThePageStays)
{
    int calls = 0;
    QStringList atCall;
    auto *s = open(episode([&](QObject *context) -> QCoro::Task<void> {
        ++calls;
        atCall = wm.calls;
        EXPECT_EQ(context, state.data());
        co_return; // a message only: the page is not replaced
    }));
    ASSERT_TRUE(started());
    ASSERT_TRUE(waitUntil([&] { return s->hostShownAfterLoad(); }, 1000));
    const qint64 handle = MainPlayerHolder::instance().bridge.hwnd;
    g_ffi.clear();
    fake.clearLog();
    wm.calls.clear();
    emit player()->durationStream(100000);
    emit player()->positionStream(97000);
    emit player()->completedStream(true);
    EXPECT_TRUE(s->isLeaving());
    EXPECT_FALSE(surfaceVisible());
    EXPECT_EQ(matching(QStringLiteral("set pause")), QStringList {QStringLiteral("set pause=yes")});
    EXPECT_EQ(g_ffi, (QStringList {QStringLiteral("hitTest 0"), QStringLiteral("releaseInput %1").arg(handle),
                                   QStringLiteral("commit")}));
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, 1000));
    EXPECT_EQ(atCall, (QStringList {QStringLiteral("setIgnoreMouseEvents(false)"), QStringLiteral("show"),
                                    QStringLiteral("focus")}));
    // Taken back: leavable and visible again; this file's end starts no second hand-over.
    ASSERT_TRUE(waitUntil([&] { return !s->isLeaving(); }, 1000));
    EXPECT_FALSE(s->isGoingToNextEpisode());
    EXPECT_TRUE(surfaceVisible());
    emit player()->completedStream(true);
    settle();
    EXPECT_EQ(calls, 1);
    // The control still works.
    s->nextEpisode();
    EXPECT_TRUE(waitUntil([&] { return calls == 2; }, 1000));
}

TEST_F(PlayerPageTest, AHandOverThatReplacesThePageIsNotUndone)
{
    QPointer<VideoPlayerScreenState> next;
    auto *s = open(episode([&](QObject *context) -> QCoro::Task<void> {
        auto *n = new VideoPlayerScreenState(movie());
        next = n;
        VideoPlayerNavigation::replaceAfterFrame(context, VideoPlayerNavigation::route([n] {
                                                     Route::Options o;
                                                     o.name = QStringLiteral("next");
                                                     o.state = n;
                                                     return o;
                                                 }));
        co_return;
    }));
    QPointer<VideoPlayerScreenState> first(s);
    ASSERT_TRUE(started());
    emit player()->durationStream(100000);
    emit player()->positionStream(97000);
    emit player()->completedStream(true);
    ASSERT_TRUE(waitUntil([&] { return nav.current() && nav.current()->name() == QStringLiteral("next"); }, 2000));
    EXPECT_TRUE(!first || first->isDisposed());
    EXPECT_EQ(nav.depth(), 2);
    // Left by hand-over: only paused, not stopped.
    EXPECT_TRUE(!first || first->isLeaving());
}

// The opener replaces the page, whose arguments hold the callable, and runs on after that: what it
// captured lives until it completes (the hand-over runs its own copy), and no longer. The
// callable touches nothing of its own after its wait, so that the old code only loses the
// capture instead of reading freed memory.
TEST_F(PlayerPageTest, AnOpenerThatOutlivesThePageItReplacedKeepsItsCaptures)
{
    Gate replaced;
    replaced.open = false;
    auto token = std::make_shared<int>(7);
    const std::weak_ptr<int> captured = token;
    // A callable still waiting when the test ends early would wait on a gate that is gone.
    const auto release = qScopeGuard([&] {
        replaced.open = true;
        waitUntil([&] { return replaced.waiting == 0; }, 1000);
    });
    auto *s = open(episode([token, &replaced](QObject *context) -> QCoro::Task<void> {
        auto *n = new VideoPlayerScreenState(movie());
        VideoPlayerNavigation::replaceAfterFrame(context, VideoPlayerNavigation::route([n] {
                                                     Route::Options o;
                                                     o.name = QStringLiteral("next");
                                                     o.state = n;
                                                     return o;
                                                 }));
        co_await replaced.wait();
    }));
    token.reset(); // the callable in the page's arguments holds the only one
    QPointer<VideoPlayerScreenState> first(s);
    ASSERT_TRUE(started());
    emit player()->durationStream(100000);
    emit player()->positionStream(97000);
    emit player()->completedStream(true);
    ASSERT_TRUE(waitUntil([&] { return replaced.waiting == 1 && !first; }, 3000)) << "the page was not replaced";
    EXPECT_FALSE(captured.expired()) << "the callable went with the page while it ran";
    replaced.open = true;
    ASSERT_TRUE(waitUntil([&] { return replaced.passed == 1; }, 1000));
    settle();
    EXPECT_TRUE(captured.expired());
}

// "Next episode" without a link: the opener pushes a full page (the show's) over the player page
// instead of replacing it. The page stays paused and hidden under it; once another page has
// taken the player, the old one acts on none of its events, writes no history, starts no
// hand-over and opens no dialog, and when it is back on top it leaves.
TEST_F(PlayerPageTest, APageThatLostThePlayerStaysSilent)
{
    Clock::setTimeScale(0.01); // the 10 s save timer ticks every 100 ms
    int calls = 0;
    auto *old = open(episode([&](QObject *) -> QCoro::Task<void> {
        ++calls;
        nav.push(Route::named(QStringLiteral("show")));
        co_return;
    }));
    QPointer<VideoPlayerScreenState> first(old);
    ASSERT_TRUE(started());
    emit player()->durationStream(100000);
    emit player()->positionStream(30000);
    emit player()->playingStream(true);
    old->nextEpisode();
    ASSERT_TRUE(waitUntil([&] { return calls == 1 && !old->isGoingToNextEpisode(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return !saves.isEmpty(); }, 2000)); // the hand-over's own write
    settle();
    EXPECT_FALSE(surfaceVisible()) << "the old episode shows under the show's page";
    const QStringList pauses = matching(QStringLiteral("set pause"));
    EXPECT_TRUE(!pauses.isEmpty() && pauses.last() == QStringLiteral("set pause=yes"))
        << "the old episode plays on under the show's page: " << pauses.join(QStringLiteral(" | ")).toStdString();
    old->openPlaybackSpeedSelector();
    EXPECT_EQ(nav.current()->name(), QStringLiteral("show")) << "a dialog opened over a covered page";

    // Another episode from the show's page takes the player.
    QPointer<VideoPlayerScreenState> third = open(movie(QStringLiteral("https://media.example.test/s1e3.mp4")));
    ASSERT_TRUE(started());
    saves.clear();
    emit player()->durationStream(200000);
    emit player()->positionStream(150000);
    emit player()->playingStream(true);
    EXPECT_EQ(old->positionSeconds(), 30);
    EXPECT_EQ(old->durationSeconds(), 100);
    waitPastProgramTimer(20s, Qt::CoarseTimer); // two ticks of either page's save timer
    for (const WatchHistory &r : std::as_const(saves))
        EXPECT_NE(r.episodeId(), QStringLiteral("e1")) << "the old page wrote its record at " << r.position();
    EXPECT_FALSE(saves.isEmpty()) << "the new page writes its own";
    emit player()->positionStream(198000);
    emit player()->completedStream(true);
    settle();
    EXPECT_EQ(calls, 1) << "the old page started a hand-over at the new file's end";
    EXPECT_FALSE(old->autoNextTriggered());

    // Closed, the new page leaves the show's page on top; closed, the show's page brings the old
    // page back, and without the player it leaves too.
    saves.clear();
    nav.pop();
    EXPECT_EQ(nav.current()->name(), QStringLiteral("show"));
    EXPECT_TRUE(third);
    nav.pop();
    EXPECT_TRUE(waitUntil([&] { return nav.depth() == 1 && !first; }, 3000));
    for (const WatchHistory &r : std::as_const(saves))
        EXPECT_NE(r.episodeId(), QStringLiteral("e1")) << "the old page wrote its record when it went";
}

// Under the show's page with nobody else playing, the page is back as it was when it is on top.
TEST_F(PlayerPageTest, APageCoveredInsteadOfReplacedComesBackPaused)
{
    auto *s = open(episode([&](QObject *) -> QCoro::Task<void> {
        nav.push(Route::named(QStringLiteral("show")));
        co_return;
    }));
    ASSERT_TRUE(started());
    ASSERT_TRUE(waitUntil([&] { return s->hostShownAfterLoad(); }, 1000));
    emit player()->durationStream(100000);
    emit player()->positionStream(30000);
    emit player()->playingStream(true);
    s->nextEpisode();
    ASSERT_TRUE(
        waitUntil([&] { return nav.current()->name() == QStringLiteral("show") && !s->isGoingToNextEpisode(); }, 2000));
    settle();
    EXPECT_FALSE(surfaceVisible());
    fake.clearLog();
    nav.pop();
    EXPECT_TRUE(waitUntil([&] { return surfaceVisible(); }, 1000));
    EXPECT_FALSE(s->isLeaving());
    EXPECT_EQ(matching(QStringLiteral("set pause=no")), QStringList()) << "it played on by itself";
    emit player()->playingStream(false);
    s->playPause();
    EXPECT_EQ(matching(QStringLiteral("set pause=no")), QStringList {QStringLiteral("set pause=no")});
}

// The next page replaces the player page, not a dialog that lies over it.
TEST_F(PlayerPageTest, TheReplacementTakesThePlayerPageNotADialogOverIt)
{
    auto *s = open(movie());
    ASSERT_TRUE(started());
    // A dialog of the page, opened while the next episode was being looked up.
    Route::Options dialog;
    dialog.name = QStringLiteral("dialog");
    dialog.opaque = false;
    nav.push(new Route(dialog));
    auto *n = new VideoPlayerScreenState(movie());
    VideoPlayerNavigation::replaceAfterFrame(s, VideoPlayerNavigation::route([n] {
                                                 Route::Options o;
                                                 o.name = QStringLiteral("next");
                                                 o.state = n;
                                                 return o;
                                             }));
    ASSERT_TRUE(waitUntil([&] { return nav.current() && nav.current()->name() == QStringLiteral("next"); }, 2000));
    QStringList names;
    for (Route *r : nav.routes())
        names << r->name();
    EXPECT_EQ(names, (QStringList {QStringLiteral("home"), QStringLiteral("next")}));
}

TEST_F(PlayerPageTest, DisposeInOrder)
{
    auto *s = open(movie());
    ASSERT_TRUE(started());
    const qint64 handle = MainPlayerHolder::instance().bridge.hwnd;
    emit player()->durationStream(100000);
    emit player()->positionStream(12000);
    g_ffi.clear();
    fake.clearLog();
    saves.clear();
    nav.pop();
    EXPECT_TRUE(s->isDisposed());
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.value(0, record(0)).position(), 12);
    EXPECT_EQ(mpvActions(), (QStringList {QStringLiteral("set pause=yes"), QStringLiteral("cmd stop")}));
    EXPECT_FALSE(surfaceVisible());
    waitUntil([&] { return g_ffi.size() >= 5; }, 1000);
    settle();
    // The controller's dispose (hit testing reset, then the embedding ended), then the release.
    EXPECT_EQ(g_ffi, (QStringList {QStringLiteral("hitTest 0"), QStringLiteral("dispose %1").arg(handle),
                                   QStringLiteral("releaseInput %1").arg(handle), QStringLiteral("hitTest 0"),
                                   QStringLiteral("commit")}));
    // Further events reach nothing.
    emit player()->positionStream(50000);
    EXPECT_EQ(saves.size(), 1);

    // Left through the back control: the page pauses; the file that no page shows any more is then
    // unloaded, after the page has gone.
    s = open(movie());
    ASSERT_TRUE(started());
    fake.clearLog();
    s->back();
    EXPECT_EQ(nav.depth(), 1);
    const QStringList left = mpvActions();
    EXPECT_FALSE(matching(QStringLiteral("set pause=yes")).isEmpty());
    EXPECT_EQ(matching(QStringLiteral("cmd stop")).size(), 1);
    EXPECT_EQ(left.value(left.size() - 1), QStringLiteral("cmd stop"));
}

TEST_F(PlayerPageTest, APageLeftWhileOpenWaitsForTheRenderContextLoadsNothing)
{
    MpvNativePlayer::setOutputsForTesting(QStringLiteral("libmpv"), QStringLiteral("null"));
    auto *s = open(movie());
    ASSERT_TRUE(waitUntil([&] { return matching(QStringLiteral("cmd stop")).size() == 1; }, 1000));
    settle();
    ASSERT_FALSE(s->isOpened());
    QPointer<VideoPlayerScreenState> guard(s);
    s->back(); // leaving: paused, not stopped
    player()->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    // A load would go out before the page's start ends.
    ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isStarting(); }, 2000));
    settle();
    EXPECT_TRUE(matching(QStringLiteral("cmd loadfile")).isEmpty());
}

TEST_F(PlayerPageTest, TheLastSaveIsSeenByAReloadRightAfterThePageCloses)
{
    auto real = VideoPlayerScreenState::Services::real();
    VideoPlayerScreenState::Services s = VideoPlayerScreenState::Services::real();
    s.readPreferences = [this]() -> QCoro::Task<PlayerStartPreferences> { co_return PlayerStartPreferences(prefs); };
    VideoPlayerScreenState::setServicesForTesting(s);
    runTask(WatchHistoryService::clearWatchHistory());
    auto *page = open(movie());
    ASSERT_TRUE(started());
    emit player()->durationStream(100000);
    emit player()->positionStream(7000);
    nav.pop();
    // What the opener does as soon as it resumes.
    const auto history = runTask(WatchHistoryService::getWatchHistory());
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].position(), 7);
    EXPECT_TRUE(page == nullptr || page->isDisposed());
}

TEST_F(PlayerPageTest, ATrailerPageDeletesOnlyItsOwnDownloadedFile)
{
    QDir().mkpath(VideoPlayerScreenState::trailerFolder());
    const QString own = QDir(VideoPlayerScreenState::trailerFolder()).filePath(QStringLiteral("t1.mp4"));
    QTemporaryDir elsewhere;
    const QString foreign = elsewhere.filePath(QStringLiteral("home-video.mp4"));
    const QString sneaky = VideoPlayerScreenState::trailerFolder() + QStringLiteral("/../")
                           + QFileInfo(elsewhere.path()).fileName() + QStringLiteral("/home-video.mp4");
    for (const QString &path : {own, foreign}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    for (const QString &url : {own, foreign, sneaky}) {
        VideoPlayerArgs a;
        a.title = QStringLiteral("Fragman - Film");
        a.videoUrl = url;
        a.isTrailer = true;
        QPointer<VideoPlayerScreenState> page = open(a);
        ASSERT_TRUE(started());
        nav.pop();
        // The file goes when the popped page is disposed, which may come after the pop returns.
        ASSERT_TRUE(waitUntil([&] { return !page || page->isDisposed(); }, 5000));
    }
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(foreign));
}

} // namespace
