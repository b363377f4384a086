/*
 * Lets a test drive the page without a window and then check what it did. The embedding functions
 * write to one global list and act on the surface registry, while the replaced services log their
 * calls and hold at gates. A test adjusts the preferences, stored record or gates, calls open(),
 * waits with started() and reads the fake's call log as short strings. Players, surfaces,
 * embedding and clock scale are shared by the whole process, so SetUp and TearDown reset them
 * around each test.
 */
#pragma once
// The player page's state on a navigator without a view, over the real player and holders on the
// fake libmpv, a recording embedding library, the recording window manager and services whose
// waits the test opens.
#include "fake_mpv_control.h"
#include "navigation/video_player_route.h"
#include "platform/video_surfaces.h"
#include "screens/video_player/video_player_screen.h"
#include "services/playback/player_holders.h"
#include "support/async.h"
#include "utils/clock.h"
#include "toolkit/snack_bar_host.h"
#include "support/fake_window_manager.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/native_view_ffi.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

// The lambdas below capture nothing and so need a global list; inline makes it one list for all
// files that include this header.
inline QStringList g_ffi;

inline FFI::Functions recordingEmbedding()
{
    FFI::Functions f;
    f.nativeViewCoreEnsureInitialized = [] {};
    // Placing, moving and ending act on the surfaces as the real library does.
    f.nativeViewCoreCreateNativeView = [](uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b, double dpr) {
        g_ffi << QStringLiteral("create %1").arg(h);
        // QRect built from two points includes both corners, while r and b are exclusive edges:
        // l=0 and r=800 give corners 0 and 799, a width of 800. Without the -1 the surface would
        // be a pixel too large each way.
        VideoSurfaceRegistry::instance().attach(h, QRect(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1)), dpr);
        VideoSurfaceRegistry::instance().show(h);
    };
    f.nativeViewCoreDisposeNativeView = [](uint32_t h) {
        g_ffi << QStringLiteral("dispose %1").arg(h);
        VideoSurfaceRegistry::instance().detach(h);
    };
    f.nativeViewCoreSetHitTestBehavior = [](uint32_t b) { g_ffi << QStringLiteral("hitTest %1").arg(b); };
    f.nativeViewCoreReleaseEmbedInputStack = [](uint32_t h) { g_ffi << QStringLiteral("releaseInput %1").arg(h); };
    f.nativeViewCoreCommitInteractiveWindow = [] { g_ffi << QStringLiteral("commit"); };
    f.nativeViewCoreResizeNativeView = [](uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        g_ffi << QStringLiteral("resize %1").arg(h);
        VideoSurfaceRegistry::instance().move(h, QRect(QPoint(int(l), int(t)), QPoint(int(r) - 1, int(b) - 1)));
    };
    return f;
}

// A wait the test opens.
struct Gate {
    // Open from the start, so a test that ignores the gate passes straight through; close it
    // before opening the page to hold the start there.
    bool open = true;
    int passed = 0;  // waits that have ended
    int waiting = 0; // waits still going on
    // An open gate ends the wait without suspending. A closed one is looked at again every 5 ms on
    // the event loop, so opening it takes effect only once the loop runs. The coroutine touches
    // the gate after each sleep, so the gate must outlive it.
    QCoro::Task<void> wait()
    {
        ++waiting;
        while (!open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --waiting;
        ++passed;
    }
};

class PlayerPageTest : public ::testing::Test {
protected:
    FakeMpv fake;
    FakeWindowManager wm;
    Navigator nav;
    SnackBarHost snacks;
    Gate prefsGate, mediafireGate, historyGate;
    PlayerStartPreferences prefs;
    std::optional<QString> mediafireResult = QStringLiteral("https://files.example.test/direct.mp4");
    // Read only after historyGate lets the call through, so a test may still change it while the
    // page waits.
    std::optional<WatchHistory> stored;
    QList<WatchHistory> saves;
    // Services log on entry, before their gate: an entry shows that the page has reached the wait,
    // not that it has passed it.
    QStringList log;
    // Becomes null when the page's state is destroyed, which started() counts as finished.
    QPointer<VideoPlayerScreenState> state;

    void SetUp() override
    {
        g_ffi.clear();
        fake.settleClients = settlePlayers;
        // Null video and audio outputs need no display or sound device. Tests that need a frame
        // source switch the first to "libmpv" before they open the page.
        MpvNativePlayer::setOutputsForTesting(QStringLiteral("null"), QStringLiteral("null"));
        MainPlayerHolder::instance().resetForTesting();
        TrailerPlayerHolder::instance().resetForTesting();
        FFI::resetForTesting();
        // Has to come before ensureInitialized, which would otherwise run without the recording
        // functions.
        FFI::setBinderForTesting(recordingEmbedding);
        FFI::ensureInitialized();
        WindowManager::setInstance(&wm);
        nav.setSnackBarHost(&snacks);
        // Stays beneath the player, so a closed player page leaves a depth of 1.
        nav.push(Route::named(QStringLiteral("home")));

        prefs.subtitleLanguage = QStringLiteral("forced");
        prefs.audioLanguage = QStringLiteral("tr");
        prefs.subtitleColor = QColor::fromRgba(0xFFFFFFFFu);
        // fromRgba keeps the alpha byte: 0x8A is 138 of 255, black at about 54 percent.
        prefs.subtitleBackgroundColor = QColor::fromRgba(0x8A000000u);
        prefs.subtitleFontFamily = QStringLiteral("Roboto");

        VideoPlayerScreenState::Services s = VideoPlayerScreenState::Services::real();
        s.readPreferences = [this]() -> QCoro::Task<PlayerStartPreferences> {
            log << QStringLiteral("prefs");
            co_await prefsGate.wait();
            co_return PlayerStartPreferences(prefs); // a copy: co_return of a member would move it out
        };
        s.isMediafireUrl = [](const QString &url) { return url.contains(QLatin1String("/share/")); };
        s.extractVideoUrl = [this](QString url) -> QCoro::Task<std::optional<QString>> {
            // mpvActions() settles the players first, so the entry also holds requests that were
            // still queued when the link came to be resolved.
            log << QStringLiteral("mediafire %1 after: %2").arg(url, mpvActions().join(QStringLiteral(" | ")));
            co_await mediafireGate.wait();
            co_return std::optional<QString>(mediafireResult);
        };
        // The ids are ignored: whatever the page asks for, it gets the same record, or none.
        s.getWatchHistoryById = [this](QString, QString, std::optional<QString>, std::optional<QString>,
                                       std::optional<QString>) -> QCoro::Task<std::optional<WatchHistory>> {
            log << QStringLiteral("history read");
            co_await historyGate.wait();
            co_return std::optional<WatchHistory>(stored);
        };
        s.saveWatchHistory = [this](WatchHistory r) -> QCoro::Task<void> {
            saves << r;
            co_return;
        };
        VideoPlayerScreenState::setServicesForTesting(s);
    }
    void TearDown() override
    {
        // A page's start still held at a gate (a test that ended early) would go on into this
        // fixture after it is gone and write into freed memory: the gates open and its waits end
        // before the fixture goes.
        prefsGate.open = mediafireGate.open = historyGate.open = true;
        while (nav.depth() > 1)
            nav.pop();
        // EXPECT rather than ASSERT: a timeout must not skip the resets below, which the next test
        // relies on.
        EXPECT_TRUE(waitUntil(
            [&] { return prefsGate.waiting == 0 && mediafireGate.waiting == 0 && historyGate.waiting == 0; }, 5000));
        // The waiting count drops inside wait(), before the code that awaited it goes on; this
        // lets that code run while the replaced services are still set.
        settle();
        VideoPlayerScreenState::setServicesForTesting(std::nullopt);
        WindowManager::setInstance(nullptr);
        MainPlayerHolder::instance().resetForTesting();
        TrailerPlayerHolder::instance().resetForTesting();
        MpvNativePlayer::setOutputsForTesting(QString(), QString());
        FFI::resetForTesting();
        FFI::setBinderForTesting({});
        Clock::setTimeScale(1);
    }

    static VideoPlayerArgs movie(const QString &url = QStringLiteral("https://media.example.test/movie.mp4"))
    {
        VideoPlayerArgs a;
        a.title = QStringLiteral("Film");
        a.videoUrl = url;
        a.contentId = QStringLiteral("42");
        a.contentType = QStringLiteral("movie");
        a.posterUrl = QStringLiteral("https://img.example.test/p.jpg");
        return a;
    }
    static VideoPlayerArgs episode(NextEpisodeCallback next)
    {
        VideoPlayerArgs a = movie(QStringLiteral("https://media.example.test/s1e1.mp4"));
        a.title = QStringLiteral("Dizi S1 B1");
        a.contentType = QStringLiteral("series");
        a.episodeNumber = QStringLiteral("1");
        a.seasonNumber = QStringLiteral("1");
        a.episodeId = QStringLiteral("e1");
        a.onNextEpisode = std::move(next);
        return a;
    }

    // Does by hand what a view would do: starts the page and reports a size, unless laidOut is
    // false. The start may still be running on return, so tests follow with started() or a
    // narrower wait.
    VideoPlayerScreenState *open(VideoPlayerArgs args, bool laidOut = true)
    {
        auto *s = new VideoPlayerScreenState(std::move(args));
        nav.push(VideoPlayerNavigation::route([s] {
            Route::Options o;
            o.name = QStringLiteral("player");
            o.state = s;
            return o;
        }));
        state = s;
        s->start();
        if (laidOut)
            s->videoLayoutChanged(800, 600);
        return s;
    }
    // True once the start has ended, whether it succeeded or not; a failed link also gives true,
    // so the outcome needs its own check.
    bool started(int timeoutMs = 3000)
    {
        return waitUntil([&] { return !state || !state->isStarting(); }, timeoutMs);
    }
    MpvNativePlayer *player() const { return MainPlayerHolder::instance().player(); }

    // What libmpv was told, in order: "cmd stop", "cmd loadfile <url> replace", "set pause=no".
    // libmpv takes what the players asked so far, each request after the one before.
    static void settlePlayers()
    {
        // The casts give the list one element type. A hundred polls per holder bound the loop, so
        // a request that never completes cannot hang the test.
        for (PlayerHolder *holder : {static_cast<PlayerHolder *>(&MainPlayerHolder::instance()),
                                     static_cast<PlayerHolder *>(&TrailerPlayerHolder::instance())})
            for (int i = 0; i < 100 && holder->hasPlayer() && holder->player()->requestsPendingForTesting(); ++i)
                holder->player()->pollForTesting();
    }
    // Covers the calls since the log was last cleared, leaving out all but asynchronous commands
    // and property sets. Reading is not passive: it polls the players first.
    QStringList mpvActions() const
    {
        settlePlayers();
        QStringList out;
        for (const Json &c : fake.calls()) {
            const std::string fn = c["fn"];
            if (fn == "mpv_command_async") {
                QStringList args;
                for (const auto &a : c["args"])
                    args << QString::fromStdString(a.get<std::string>());
                out << QStringLiteral("cmd ") + args.join(QLatin1Char(' '));
            } else if (fn == "mpv_set_property_async") {
                // A null value reads like an empty one, "set name=". Passing both strings to one
                // arg() call keeps a percent sign in the name from being taken as a placeholder.
                out << QStringLiteral("set %1=%2")
                           .arg(QString::fromStdString(c["a"]),
                                c["b"].is_null() ? QString() : QString::fromStdString(c["b"]));
            }
        }
        return out;
    }
    // libmpv reports a new subtitle text, and the player takes the report in.
    void reportSubText(const char *text)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(fake.pushObserved("sub-text", text));
        player()->pollForTesting();
    }
    // Matches the whole action and gives -1 when absent, so check for >= 0 before comparing order:
    // -1 would pass as "earlier".
    int indexOf(const QString &action) const { return int(mpvActions().indexOf(action)); }
    int count(const QString &action) const { return int(mpvActions().count(action)); }
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &a : mpvActions())
            if (a.startsWith(prefix))
                out << a;
        return out;
    }
    // Spins until a timer of this (scaled) interval and type started now has fired, then settles:
    // a program timer of the same interval and type started before it has fired by then.
    static void waitPastProgramTimer(std::chrono::milliseconds nominal, Qt::TimerType type = Qt::PreciseTimer)
    {
        QTimer sentinel;
        sentinel.setSingleShot(true);
        // Qt may fire coarse timers some 5 percent early or late, so a sentinel of another type
        // could fire before the program's timer.
        sentinel.setTimerType(type);
        bool fired = false;
        QObject::connect(&sentinel, &QTimer::timeout, [&] { fired = true; });
        // Clock applies the time scale: 800 ms at 0.05 is 40 ms.
        Clock::start(sentinel, nominal);
        EXPECT_TRUE(waitUntil([&] { return fired; }, 10000));
        settle();
    }
    bool surfaceVisible() const
    {
        // No surface is attached until the page creates its native view, and that counts as not
        // visible.
        const auto *s = VideoSurfaceRegistry::instance().surface(MainPlayerHolder::instance().bridge.hwnd);
        return s && s->visible;
    }
};
