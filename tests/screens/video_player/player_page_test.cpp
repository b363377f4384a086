// The player page's behaviour, headless: start order, resume, waits that outlive the page, the
// failures shown, track choice, history, end of file and hand-over, and dispose.
#include "player_page_fixture.h"

#include "services/catalogue/watch_history_service.h"
#include "services/playback/mpv_ffi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

WatchHistory record(qint64 position, qint64 duration = 1200)
{
    return WatchHistory(QStringLiteral("42"), QStringLiteral("Film"), QString(), QStringLiteral("movie"), position,
                        duration, QDateTime::currentDateTime());
}

TEST_F(PlayerPageTest, StartRunsInOrderThenPlaysAfterTheNextFrameAndShowsTheSurface)
{
    auto *s = open(movie(QStringLiteral("https://host.example.test/share/abc")));
    ASSERT_TRUE(started());
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0], QStringLiteral("history read"));
    EXPECT_EQ(log[1], QStringLiteral("prefs"));
    // The style is handed over and the old file stopped before the link is resolved.
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("mediafire https://host.example.test/share/abc after: ")));
    EXPECT_TRUE(log[2].contains(QStringLiteral("set sub-font=Roboto")));
    EXPECT_TRUE(log[2].contains(QStringLiteral("cmd stop")));
    EXPECT_FALSE(log[2].contains(QStringLiteral("loadfile")));

    const int load = indexOf(QStringLiteral("cmd loadfile https://files.example.test/direct.mp4 replace"));
    ASSERT_GE(load, 0);
    EXPECT_LT(indexOf(QStringLiteral("cmd stop")), load);
    EXPECT_EQ(s->resolvedVideoUrl(), QStringLiteral("https://files.example.test/direct.mp4"));
    ASSERT_TRUE(waitUntil([&] { return mpvActions().lastIndexOf(QStringLiteral("set pause=no")) > load; }, 1000));
    EXPECT_TRUE(s->isOpened());
    EXPECT_FALSE(s->isLoading());
    ASSERT_TRUE(waitUntil([&] { return s->hostShownAfterLoad(); }, 1000));
    EXPECT_TRUE(surfaceVisible());
    EXPECT_NE(s->controller(), nullptr);
    EXPECT_TRUE(snacks.text().isEmpty());
}

TEST_F(PlayerPageTest, ResumeRules)
{
    Clock::setTimeScale(0.01); // 1 s waits take 10 ms
    const struct {
        const char *name;
        std::optional<qint64> saved;
        qint64 savedDuration;
        bool durationKnown;
        bool seeks;
    } cases[] = {
        {"600 s saved, duration known", 600, 1200, true, true},
        {"600 s saved, duration never known", 600, 1200, false, true},
        {"0 s saved", 0, 1200, true, false},
        {"nothing saved", std::nullopt, 1200, true, false},
        // Watched to its end (within the 5 s that count as the end of a file): it starts over.
        {"600 s of 605 saved", 600, 605, true, false},
        {"600 s of 600 saved", 600, 600, true, false},
        {"600 s of 606 saved", 600, 606, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stored = c.saved ? std::optional(record(*c.saved, c.savedDuration)) : std::nullopt;
        fake.clearLog();
        QElapsedTimer clock;
        clock.start();
        auto *s = open(movie());
        ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
        if (c.durationKnown) {
            emit player()->durationStream(1200000);
            emit player()->positionStream(0);
        }
        ASSERT_TRUE(started());
        EXPECT_FALSE(s->isLoading());
        const QStringList seeks = matching(QStringLiteral("cmd seek"));
        // A position read before the load starts the file there: nothing plays from 0:00.
        EXPECT_EQ(matching(QStringLiteral("cmd loadfile")),
                  QStringList {QStringLiteral("cmd loadfile https://media.example.test/movie.mp4 replace")
                               + (c.seeks ? QStringLiteral(" start=600") : QString())});
        if (c.seeks) {
            EXPECT_EQ(seeks, QStringList {QStringLiteral("cmd seek 600.000 absolute")});
            // 30 waits of a (scaled) second and two of half a second without a duration.
            if (!c.durationKnown)
                EXPECT_GE(clock.elapsed(), 300);
            else
                EXPECT_LT(clock.elapsed(), 250);
        } else {
            EXPECT_TRUE(seeks.isEmpty());
        }
        nav.pop();
        settle();
    }
}

// A file loaded at its stored position lifts the black cover at the first frame that stands there,
// while the resume's waits (here without a duration, up to 30 s) still run under the spinner;
// frames before this load's file-loaded or from 0:00 stay covered.
TEST_F(PlayerPageTest, AResumedOpenShowsItsPictureOnceAtTheStoredPosition)
{
    MpvNativePlayer::setOutputsForTesting(QStringLiteral("libmpv"), QStringLiteral("null"));
    stored = record(600);
    auto *s = open(movie());
    ASSERT_TRUE(waitUntil([&] { return player() && player()->frameSource(); }, 2000));
    player()->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
    auto frame = [&] {
        emit player()->frameSource()->frameAvailable();
        return s->pictureReady();
    };
    EXPECT_FALSE(frame()) << "a frame before the file loaded";
    fake.pushEvent(mpv::EventFileLoaded);
    player()->pollForTesting();
    settle();
    emit player()->positionStream(0);
    EXPECT_FALSE(frame()) << "a frame from 0:00";
    emit player()->positionStream(600000);
    EXPECT_TRUE(frame());
    EXPECT_TRUE(s->isLoading()) << "the spinner stays until the resume ends";
    EXPECT_TRUE(matching(QStringLiteral("cmd seek")).isEmpty());
}

TEST_F(PlayerPageTest, APageClosedDuringAWaitDoesNothingMore)
{
    Clock::setTimeScale(0.01);
    for (const char *wait : {"preferences", "share link", "resume"}) {
        SCOPED_TRACE(wait);
        fake.clearLog();
        log.clear();
        snacks.hide();
        const std::string w = wait;
        prefsGate.open = w != "preferences";
        mediafireGate.open = w != "share link";
        stored = w == "resume" ? std::optional(record(600)) : std::nullopt;
        auto *s = open(movie(QStringLiteral("https://host.example.test/share/abc")));
        QPointer<VideoPlayerScreenState> guard(s);
        if (w == "resume")
            ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
        else
            ASSERT_TRUE(waitUntil(
                [&] {
                    return !log.filter(w == "preferences" ? QStringLiteral("prefs") : QStringLiteral("mediafire"))
                                .isEmpty();
                },
                2000));
        const int before = int(mpvActions().size());
        const int prefsPassed = prefsGate.passed, mediafirePassed = mediafireGate.passed;
        nav.pop(); // dispose: pause, then stop
        prefsGate.open = mediafireGate.open = true;
        // Whatever the page would still do comes after its wait ends and before its start does.
        if (w == "preferences") {
            ASSERT_TRUE(waitUntil([&] { return prefsGate.passed > prefsPassed; }, 2000));
        }
        if (w == "share link") {
            ASSERT_TRUE(waitUntil([&] { return mediafireGate.passed > mediafirePassed; }, 2000));
        }
        ASSERT_TRUE(waitUntil([&] { return !guard || !guard->isStarting(); }, 2000));
        settle();
        EXPECT_EQ(mpvActions().mid(before),
                  (QStringList {QStringLiteral("set pause=yes"), QStringLiteral("cmd stop")}));
        EXPECT_TRUE(matching(QStringLiteral("cmd seek")).isEmpty());
        if (w != "resume") {
            EXPECT_TRUE(matching(QStringLiteral("cmd loadfile")).isEmpty());
        }
        if (w == "preferences") {
            EXPECT_TRUE(matching(QStringLiteral("set sub-font")).isEmpty());
        }
        EXPECT_TRUE(snacks.text().isEmpty());
    }
}

TEST_F(PlayerPageTest, AnUnresolvableShareLinkOrAFailedLoadIsShownInRed)
{
    mediafireResult = std::nullopt;
    auto *s = open(movie(QStringLiteral("https://host.example.test/share/abc")));
    ASSERT_TRUE(started());
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(snacks.text(), QStringLiteral("Video oynatılamıyor: Exception: Mediafire URL çıkarılamadı"));
    EXPECT_EQ(snacks.background(), QColor(0xFFD32F2F));
    EXPECT_TRUE(matching(QStringLiteral("cmd loadfile")).isEmpty());
    nav.pop();
    settle();

    // A file libmpv cannot open: its reason, the spinner down at once, no resume and no surface.
    snacks.hide();
    stored = record(600);
    Clock::setTimeScale(1);
    s = open(movie());
    ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
    emit player()->loadFailedStream(QStringLiteral("loading failed"));
    emit player()->completedStream(true);
    emit player()->playingStream(false);
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(snacks.text(), QStringLiteral("Video oynatılamıyor: loading failed"));
    ASSERT_TRUE(started(2500)); // not the 31 s of a duration that never comes
    EXPECT_TRUE(matching(QStringLiteral("cmd seek")).isEmpty());
    settle(); // the showing would follow the next frame
    EXPECT_FALSE(s->hostShownAfterLoad());
}

TEST_F(PlayerPageTest, TrackChoice)
{
    Clock::setTimeScale(0.05);
    auto t = [](int id, const char *type, std::optional<QString> lang, std::optional<QString> title = {}) {
        return MpvTrack {id, QString::fromLatin1(type), std::move(title), std::move(lang)};
    };
    const struct {
        const char *name;
        const char *audioPref;
        const char *subPref;
        MpvTracks tracks;
        QList<int> offeredAudio;
        int audioIndex;
        int subIndex;
        std::optional<int> aid;
    } cases[] = {
        {"audio matches, no forced subtitle: subtitles stay off",
         "tr",
         "forced",
         {{t(1, "audio", QStringLiteral("tur"), QStringLiteral("Türkçe")), t(2, "audio", QStringLiteral("eng"))},
          {t(1, "sub", QStringLiteral("tur"))}},
         {1, 2},
         0,
         -1,
         1},
        {"no audio match: the Turkish subtitle fallback",
         "de",
         "forced",
         {{t(1, "audio", QStringLiteral("eng")), t(2, "audio", QStringLiteral("fre"))},
          {t(1, "sub", QStringLiteral("eng")), t(2, "sub", QStringLiteral("tur"))}},
         {1, 2},
         0,
         1,
         1},
        {"an audio track with neither title nor language is never offered",
         "en",
         "tr",
         {{t(1, "audio", std::nullopt), t(2, "audio", QStringLiteral("eng"))}, {t(1, "sub", QStringLiteral("tr-TR"))}},
         {2},
         0,
         -1,
         2},
        {"subtitle by title, forced allowed for subtitles",
         "en",
         "tr",
         {{t(1, "audio", QStringLiteral("eng"))}, {t(4, "sub", std::nullopt, QStringLiteral("Turkish Forced"))}},
         {1},
         0,
         0,
         1},
        {"forced audio search",
         "forced",
         "en",
         {{t(1, "audio", QStringLiteral("eng")),
           t(2, "audio", QStringLiteral("eng"), QStringLiteral("English (Forced)"))},
          {t(1, "sub", QStringLiteral("eng"))}},
         {1, 2},
         1,
         0,
         2},
        {"audio search skips forced tracks",
         "tr",
         "en",
         {{t(1, "audio", QStringLiteral("tur"), QStringLiteral("Forced")), t(2, "audio", QStringLiteral("tur"))}, {}},
         {1, 2},
         1,
         -1,
         2},
        {"a one-letter language gives way to the title",
         "tr",
         "tr",
         {{t(1, "audio", QStringLiteral("t"), QStringLiteral("Turkish"))},
          {t(1, "sub", QStringLiteral("x"), QStringLiteral("turkish"))}},
         {1},
         0,
         0,
         1},
        {"no tracks at all", "tr", "tr", {{}, {}}, {}, 0, -1, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prefs.audioLanguage = QString::fromLatin1(c.audioPref);
        prefs.subtitleLanguage = QString::fromLatin1(c.subPref);
        auto *s = open(movie());
        ASSERT_TRUE(started());
        fake.clearLog();
        emit player()->tracksStream(c.tracks);
        QList<int> offered;
        for (const MpvTrack &a : s->audioTracks())
            offered << a.id;
        EXPECT_EQ(offered, c.offeredAudio);
        EXPECT_EQ(s->selectedAudioIndex(), c.audioIndex);
        EXPECT_EQ(s->selectedSubtitleIndex(), c.subIndex);
        QStringList expected {QStringLiteral("set sid=no")};
        if (c.subIndex >= 0)
            expected = {QStringLiteral("set sid=%1").arg(c.tracks.subtitles[c.subIndex].id),
                        QStringLiteral("set sub-visibility=no")};
        QStringList sub;
        for (const QString &a : mpvActions())
            if (a.startsWith(QLatin1String("set sid")) || a.startsWith(QLatin1String("set sub-visibility")))
                sub << a;
        EXPECT_EQ(sub, expected);
        EXPECT_TRUE(matching(QStringLiteral("set aid")).isEmpty()); // 800 ms later
        waitPastProgramTimer(800ms);
        player()->pollForTesting(); // libmpv's answer about the current track
        EXPECT_EQ(matching(QStringLiteral("set aid")),
                  c.aid ? QStringList {QStringLiteral("set aid=%1").arg(*c.aid)} : QStringList {});
        nav.pop();
        settle();
    }
    // The preferred track replaces libmpv's own choice only: the track already playing is not set
    // again, nor audio libmpv dropped for want of an audio output.
    const std::pair<const char *, QStringList> current[]
        = {{"1", {QStringLiteral("set aid=2")}}, {"2", {}}, {"no", {}}};
    for (const auto &[aid, expected] : current) {
        SCOPED_TRACE(aid);
        prefs.audioLanguage = QStringLiteral("en");
        prefs.subtitleLanguage = QStringLiteral("tr");
        fake.setProperty("aid", aid);
        open(movie());
        ASSERT_TRUE(started());
        fake.clearLog();
        emit player()->tracksStream({{t(1, "audio", QStringLiteral("tur")), t(2, "audio", QStringLiteral("eng"))}, {}});
        waitPastProgramTimer(800ms);
        player()->pollForTesting();
        EXPECT_EQ(matching(QStringLiteral("set aid")), expected);
        nav.pop();
        settle();
    }
    fake.setProperty("aid", "");

    // A load reports its tracks again, possibly after the user chose: the choice stands, in the
    // page and in libmpv. A choice of a track the new report lacks gives way to the preferences.
    const struct {
        const char *name;
        const char *subPref;
        int chosen; // index, -1 for off
        QList<int> secondIds;
        int kept;
        QStringList secondActions;
    } again[] = {
        {"a track chosen with none by itself", "de", 0, {3, 4}, 0, {}},
        {"off chosen over the preferred track", "tr", -1, {3, 4}, -1, {}},
        {"the chosen track gone",
         "tr",
         1,
         {3},
         0,
         {QStringLiteral("set sid=3"), QStringLiteral("set sub-visibility=no")}},
    };
    for (const auto &c : again) {
        SCOPED_TRACE(c.name);
        prefs.audioLanguage = QStringLiteral("tr");
        prefs.subtitleLanguage = QString::fromLatin1(c.subPref);
        auto *s = open(movie());
        ASSERT_TRUE(started());
        const QList<MpvTrack> audio {t(1, "audio", QStringLiteral("tur"))};
        emit player()->tracksStream({audio, {t(3, "sub", QStringLiteral("tur")), t(4, "sub", QStringLiteral("eng"))}});
        s->_changeSubtitleTrack(c.chosen);
        fake.clearLog();
        QList<MpvTrack> subs;
        for (int id : c.secondIds)
            subs << t(id, "sub", id == 3 ? QStringLiteral("tur") : QStringLiteral("eng"));
        emit player()->tracksStream({audio, subs});
        EXPECT_EQ(s->selectedSubtitleIndex(), c.kept);
        QStringList sub;
        for (const QString &a : mpvActions())
            if (a.startsWith(QLatin1String("set sid")) || a.startsWith(QLatin1String("set sub-visibility")))
                sub << a;
        EXPECT_EQ(sub, c.secondActions);
        nav.pop();
        settle();
    }

    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(std::nullopt, QStringLiteral(" TUR ")),
              QStringLiteral("tr"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(std::nullopt, QStringLiteral("tr-TR")),
              QStringLiteral("tr-tr"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(QStringLiteral("Japanese"), std::nullopt),
              QStringLiteral("ja"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(QStringLiteral("Commentary"), std::nullopt), std::nullopt);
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

// Without libmpv the page shows why and can be left; the program goes on.
TEST_F(PlayerPageTest, WithoutLibmpvThePageShowsItsErrorAndCanBeLeft)
{
    MainPlayerHolder::instance().resetForTesting();
    MpvFfi::setLibraryPathForTesting(QStringLiteral("/nonexistent/libmpv.so.2"));
    auto *s = open(movie());
    ASSERT_TRUE(started());
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(snacks.text().startsWith(QStringLiteral("Video oynatılamıyor: "))) << snacks.text().toStdString();
    EXPECT_EQ(snacks.background(), QColor(0xFFD32F2F));
    s->back();
    EXPECT_TRUE(waitUntil([&] { return nav.depth() == 1; }, 3000));
    MpvFfi::setLibraryPathForTesting(QStringLiteral(FAKE_MPV_PATH));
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
        open(a);
        ASSERT_TRUE(started());
        nav.pop();
    }
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(foreign));
}

} // namespace
