// The player page's behaviour, headless: start order, resume, waits that outlive the page, the
// failures shown and the track choice.
#include "player_page_fixture.h"

#include "services/playback/mpv_ffi.h"

#include <QElapsedTimer>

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
    const struct {
        const char *name;
        std::optional<qint64> saved;
        qint64 savedDuration;
        bool durationKnown;
        bool resumes;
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
        // Told the duration, the spinner waits one (scaled) second more, not the thirty it waits
        // without: at this scale 200 ms against 6 s, which a loaded machine's slowness cannot
        // bring together.
        Clock::setTimeScale(c.durationKnown ? 0.2 : 0.01);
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
        ASSERT_TRUE(started(10000));
        EXPECT_FALSE(s->isLoading());
        // A position read before the load starts the file there, and nothing seeks back to it:
        // nothing plays from 0:00, nothing plays twice.
        EXPECT_EQ(matching(QStringLiteral("cmd loadfile")),
                  QStringList {QStringLiteral("cmd loadfile https://media.example.test/movie.mp4 replace")
                               + (c.resumes ? QStringLiteral(" start=600") : QString())});
        EXPECT_TRUE(matching(QStringLiteral("cmd seek")).isEmpty());
        if (c.resumes) {
            // Without its first picture the spinner stays as long as the resume's waits would:
            // up to 30 (scaled) seconds for a duration, then one.
            if (!c.durationKnown)
                EXPECT_GE(clock.elapsed(), 300);
            else
                EXPECT_LT(clock.elapsed(), 4000);
        }
        nav.pop();
        settle();
    }
}

// A record that comes only once the load has gone out (here while the open waits for the
// surface's render context) is reached by the resume's seek, after the player knows the duration.
TEST_F(PlayerPageTest, ARecordReadAfterTheLoadWentOutIsResumedBySeeking)
{
    Clock::setTimeScale(0.01);
    MpvNativePlayer::setOutputsForTesting(QStringLiteral("libmpv"), QStringLiteral("null"));
    stored = record(600);
    historyGate.open = false;
    auto *s = open(movie());
    ASSERT_TRUE(waitUntil([&] { return player() && player()->frameSource(); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return player()->frameSource()->isRenderContextRequested(); }, 2000));
    historyGate.open = true;
    ASSERT_TRUE(waitUntil([&] { return historyGate.passed == 1; }, 2000));
    player()->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return s->isOpened(); }, 2000));
    EXPECT_EQ(matching(QStringLiteral("cmd loadfile")),
              QStringList {QStringLiteral("cmd loadfile https://media.example.test/movie.mp4 replace")});
    EXPECT_TRUE(s->isLoading());
    emit player()->durationStream(1200000);
    emit player()->positionStream(0);
    ASSERT_TRUE(started());
    EXPECT_EQ(matching(QStringLiteral("cmd seek")), QStringList {QStringLiteral("cmd seek 600.000 absolute")});
    EXPECT_FALSE(s->isLoading());
}

// A file loaded at its stored position lifts the black cover at the first frame that stands there,
// and the spinner goes with it; frames before this load's file-loaded or from 0:00 stay covered.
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
    EXPECT_TRUE(s->isLoading());
    emit player()->positionStream(600000);
    EXPECT_TRUE(frame());
    EXPECT_FALSE(s->isLoading()) << "the spinner over the picture";
    ASSERT_TRUE(started());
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
        // Off leaves libmpv's own track selected: dropping it would make turning it on re-read the file.
        QStringList expected {QStringLiteral("set sub-visibility=no")};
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

    // The same for audio: the user's track stands against a later report and against the delayed
    // step of the report before it; a track the new report lacks gives way to the preferences.
    const struct {
        const char *name;
        QList<MpvTrack> second;
        int kept;
        QStringList secondActions;
    } audioAgain[] = {
        {"the user's track over the preferred one",
         {t(1, "audio", QStringLiteral("tur")), t(2, "audio", QStringLiteral("eng"))},
         1,
         {}},
        {"the user's track reported in another place",
         {t(2, "audio", QStringLiteral("eng")), t(1, "audio", QStringLiteral("tur"))},
         0,
         {}},
        {"the chosen track gone",
         {t(1, "audio", QStringLiteral("tur")), t(3, "audio", QStringLiteral("ger"))},
         0,
         {QStringLiteral("set aid=1")}},
    };
    for (const auto &c : audioAgain) {
        SCOPED_TRACE(c.name);
        prefs.audioLanguage = QStringLiteral("tr");
        prefs.subtitleLanguage = QStringLiteral("de");
        fake.setProperty("aid", "1"); // libmpv's own choice, the preferred track
        auto *s = open(movie());
        ASSERT_TRUE(started());
        emit player()->tracksStream({{t(1, "audio", QStringLiteral("tur")), t(2, "audio", QStringLiteral("eng"))}, {}});
        s->_changeAudioTrack(1);
        for (int i = 0; i < 100 && player()->requestsPendingForTesting(); ++i)
            player()->pollForTesting();
        fake.clearLog();
        emit player()->tracksStream({c.second, {}});
        EXPECT_EQ(s->selectedAudioIndex(), c.kept);
        waitPastProgramTimer(800ms); // both reports' delayed steps
        for (int i = 0; i < 100 && player()->requestsPendingForTesting(); ++i)
            player()->pollForTesting();
        EXPECT_EQ(matching(QStringLiteral("set aid")), c.secondActions);
        nav.pop();
        settle();
    }
    fake.setProperty("aid", "");

    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(std::nullopt, QStringLiteral(" TUR ")),
              QStringLiteral("tr"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(std::nullopt, QStringLiteral("tr-TR")),
              QStringLiteral("tr-tr"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(QStringLiteral("Japanese"), std::nullopt),
              QStringLiteral("ja"));
    EXPECT_EQ(VideoPlayerScreenState::trackTitleOrLangToCode(QStringLiteral("Commentary"), std::nullopt), std::nullopt);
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

} // namespace
