// One owner at a time for the shared player and its surface: a page on its way out (replaced in a
// hand-over, or popped by Back) must not pause, stop, hide, unplace or cancel what a newer page
// plays. The pages get real video views in an offscreen window, so that their surfaces are placed
// and moved through the embedding library as in the program.
#include "player_page_fixture.h"

#include <QQuickWindow>
#include <memory>
#include <vector>

namespace {

class PlayerOwnershipTest : public PlayerPageTest {
protected:
    std::unique_ptr<QQuickWindow> window;
    QList<QPointer<NativeView>> views;

    // A page built inside a navigation call, as the view of a replacing page is.
    struct StartOnReplace : NavigatorObserver {
        std::function<void(Route *)> started;
        void didReplace(Route *newRoute, Route *) override
        {
            if (started)
                started(newRoute);
        }
    } observer;

    void SetUp() override
    {
        PlayerPageTest::SetUp();
        // Opens wait for the surface's render context, as with the real video output.
        MpvNativePlayer::setOutputsForTesting(QStringLiteral("libmpv"), QStringLiteral("null"));
        window = std::make_unique<QQuickWindow>();
        window->resize(800, 600);
        window->show();
        nav.addObserver(&observer);
    }
    void TearDown() override
    {
        nav.removeObserver(&observer);
        PlayerPageTest::TearDown();
        for (const auto &v : views)
            delete v.data();
        window.reset();
    }

    // What the page's QML does once it is built: start, lay out, and show its video view.
    void build(VideoPlayerScreenState *s)
    {
        state = s;
        s->start();
        s->videoLayoutChanged(800, 450);
        auto *view = new NativeView(window->contentItem());
        view->setSize(QSizeF(800, 450));
        view->setController(s->controller());
        views << view;
        // The view goes with its page, as the page's item does.
        QObject::connect(s, &QObject::destroyed, view, &QObject::deleteLater);
    }

    Route *route(VideoPlayerScreenState *s, const QString &name)
    {
        return VideoPlayerNavigation::route([s, name] {
            Route::Options o;
            o.name = name;
            o.state = s;
            return o;
        });
    }

    const VideoSurfaceRegistry::Surface *surface() const
    {
        return VideoSurfaceRegistry::instance().surface(MainPlayerHolder::instance().bridge.hwnd);
    }
    void makeRenderContext()
    {
        player()->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    }
    QString lastPauseWrite() const
    {
        const QStringList writes = matching(QStringLiteral("set pause="));
        return writes.isEmpty() ? QString() : writes.last();
    }
};

// The hand-over builds the next page inside pushReplacement, before the page it replaces is
// disposed: the next page stops, unpauses and loads first, then the old page's dispose pauses,
// hides and unplaces. Here the first page's own open is still waiting as well.
TEST_F(PlayerOwnershipTest, AHandOverThroughPushReplacementLeavesTheNextPagePlayingOnAPlacedShownSurface)
{
    QPointer<VideoPlayerScreenState> second;
    observer.started = [&](Route *r) {
        if (auto *s = qobject_cast<VideoPlayerScreenState *>(r->pageState()))
            build(s);
    };
    VideoPlayerArgs firstArgs = episode([&](QObject *) -> QCoro::Task<void> {
        VideoPlayerArgs next = movie(QStringLiteral("https://media.example.test/s1e2.mp4"));
        auto *n = new VideoPlayerScreenState(next);
        second = n;
        nav.pushReplacement(route(n, QStringLiteral("second")));
        co_return;
    });
    auto *first = new VideoPlayerScreenState(firstArgs);
    QPointer<VideoPlayerScreenState> firstPage(first);
    nav.push(route(first, QStringLiteral("first")));
    build(first);
    // The first page's load waits for the render context; the user goes on to the next episode.
    ASSERT_TRUE(waitUntil([&] { return matching(QStringLiteral("cmd stop")).size() == 1; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return surface() && surface()->placed; }, 2000)) << g_ffi.join(' ').toStdString();
    bool firstOpenedSeen = false;
    QObject::connect(first, &VideoPlayerScreenState::startFinished, first,
                     [&, first] { firstOpenedSeen = first->isOpened(); });
    first->nextEpisode();
    ASSERT_TRUE(waitUntil([&] { return firstPage.isNull() || firstPage->isDisposed(); }, 3000));
    ASSERT_TRUE(second);
    EXPECT_EQ(nav.current()->name(), QStringLiteral("second"));
    EXPECT_TRUE(second->lease().isCurrent());
    // After the old page's dispose the surface is still placed and, once loaded, shown.
    settle();
    ASSERT_TRUE(surface());
    EXPECT_TRUE(surface()->placed) << g_ffi.join(' ').toStdString();

    makeRenderContext();
    ASSERT_TRUE(waitUntil([&] { return second && !second->isStarting(); }, 3000));
    EXPECT_FALSE(firstOpenedSeen) << "the first page's cancelled open was reported as opened";
    EXPECT_EQ(matching(QStringLiteral("cmd loadfile")),
              QStringList {QStringLiteral("cmd loadfile https://media.example.test/s1e2.mp4 replace")});
    EXPECT_TRUE(second->isOpened());
    fake.pushEvent(mpv::EventFileLoaded);
    player()->pollForTesting();
    ASSERT_TRUE(waitUntil([&] { return second->hostShownAfterLoad(); }, 2000));
    settle();
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=no")) << mpvActions().join(" | ").toStdString();
    EXPECT_TRUE(surface()->placed);
    EXPECT_TRUE(surface()->visible);
}

// Back on one page, then a new page at once: whatever the first page still finishes must not reach
// the second; a page whose load a newer page overtook does not count as opened.
TEST_F(PlayerOwnershipTest, ASecondPageAfterBackPlaysOnAPlacedShownSurfaceAndAnOvertakenOpenIsNotOpened)
{
    auto *first = new VideoPlayerScreenState(movie(QStringLiteral("https://media.example.test/a.mp4")));
    QPointer<VideoPlayerScreenState> firstPage(first);
    nav.push(route(first, QStringLiteral("first")));
    build(first);
    ASSERT_TRUE(waitUntil([&] { return matching(QStringLiteral("cmd stop")).size() == 1; }, 2000));
    ASSERT_TRUE(waitUntil([&] { return surface() && surface()->placed; }, 2000));
    makeRenderContext();
    ASSERT_TRUE(waitUntil([&] { return !first->isStarting(); }, 2000));
    ASSERT_TRUE(first->isOpened());

    // A page pushed over a page whose load still waits overtakes that load.
    player()->frameSource()->freeRenderContext();
    auto *over = new VideoPlayerScreenState(movie(QStringLiteral("https://media.example.test/b.mp4")));
    nav.push(route(over, QStringLiteral("over")));
    build(over);
    ASSERT_TRUE(waitUntil([&] { return matching(QStringLiteral("cmd stop")).size() == 2; }, 2000));
    auto *top = new VideoPlayerScreenState(movie(QStringLiteral("https://media.example.test/c.mp4")));
    nav.push(route(top, QStringLiteral("top")));
    build(top);
    ASSERT_TRUE(waitUntil([&] { return matching(QStringLiteral("cmd stop")).size() == 3; }, 2000));
    makeRenderContext();
    ASSERT_TRUE(waitUntil([&] { return !over->isStarting() && !top->isStarting(); }, 2000));
    EXPECT_FALSE(over->isOpened()) << "an open that was never sent counts as opened";
    EXPECT_TRUE(top->isOpened());
    EXPECT_EQ(matching(QStringLiteral("cmd loadfile")).last(),
              QStringLiteral("cmd loadfile https://media.example.test/c.mp4 replace"));

    // Back from the top page, then at once a new page: the leaving page's pause, hide and
    // dispose land after the new page has taken the player. A page that leaves while it still
    // holds the player takes its software renderer down; from here a surface makes it again
    // when the player asks, as the window's does.
    QObject surfaceStandIn;
    QObject::connect(
        player()->frameSource(), &VideoFrameSource::renderContextRequested, &surfaceStandIn,
        [this] { makeRenderContext(); }, Qt::QueuedConnection);
    top->back();
    auto *next = new VideoPlayerScreenState(movie(QStringLiteral("https://media.example.test/d.mp4")));
    nav.push(route(next, QStringLiteral("next")));
    build(next);
    ASSERT_TRUE(waitUntil([&] { return !next->isStarting(); }, 3000));
    ASSERT_TRUE(waitUntil([&] { return nav.current()->name() == QStringLiteral("next"); }, 3000));
    EXPECT_TRUE(next->isOpened());
    EXPECT_EQ(matching(QStringLiteral("cmd loadfile")).last(),
              QStringLiteral("cmd loadfile https://media.example.test/d.mp4 replace"));
    fake.pushEvent(mpv::EventFileLoaded);
    player()->pollForTesting();
    ASSERT_TRUE(waitUntil([&] { return next->hostShownAfterLoad(); }, 2000));
    settle();
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=no")) << mpvActions().join(" | ").toStdString();
    EXPECT_TRUE(surface()->placed);
    EXPECT_TRUE(surface()->visible);

    // The pages under it leave one after another; the newest page keeps the surface each time.
    nav.removeRoute(Route::of(over));
    nav.removeRoute(Route::of(first));
    settle();
    EXPECT_TRUE(surface()->placed);
    EXPECT_TRUE(surface()->visible);
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=no"));
}

// A pause written between the load and its file-loaded event (libmpv keeps pause across loads)
// does not stick: the page plays again at every file-loaded event while it wants to play.
TEST_F(PlayerOwnershipTest, EveryFileLoadedEventPlaysAPageThatWantsToPlayButNotOneTheUserPaused)
{
    auto *s = new VideoPlayerScreenState(movie());
    nav.push(route(s, QStringLiteral("page")));
    build(s);
    makeRenderContext();
    ASSERT_TRUE(started());
    ASSERT_TRUE(s->isOpened());
    settle();
    player()->pause();
    fake.pushEvent(mpv::EventFileLoaded);
    player()->pollForTesting();
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=no"));

    emit player()->playingStream(true);
    s->playPause(); // the user pauses
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=yes"));
    fake.pushEvent(mpv::EventFileLoaded);
    player()->pollForTesting();
    EXPECT_EQ(lastPauseWrite(), QStringLiteral("set pause=yes"));
}

// An episode that ends while its speed dialog is open: the dialog closes, and it is the player
// page that the next episode's page replaces; the old page is disposed, not left underneath.
TEST_F(PlayerOwnershipTest, AnEpisodeEndingWithTheSpeedDialogOpenIsReplacedAndDisposed)
{
    QPointer<VideoPlayerScreenState> next;
    auto *s = new VideoPlayerScreenState(episode([&](QObject *context) -> QCoro::Task<void> {
        auto *n = new VideoPlayerScreenState(movie(QStringLiteral("https://media.example.test/s1e2.mp4")));
        next = n;
        VideoPlayerNavigation::replaceAfterFrame(context, route(n, QStringLiteral("next")));
        co_return;
    }));
    QPointer<VideoPlayerScreenState> first(s);
    nav.push(route(s, QStringLiteral("first")));
    build(s);
    makeRenderContext();
    ASSERT_TRUE(started());
    s->openPlaybackSpeedSelector();
    QPointer<Route> dialog = nav.current();
    ASSERT_NE(dialog->pageState(), s);
    ASSERT_EQ(nav.depth(), 3);

    saves.clear();
    emit player()->durationStream(100000);
    emit player()->positionStream(97000);
    emit player()->completedStream(true);
    ASSERT_TRUE(waitUntil([&] { return nav.current() && nav.current()->name() == QStringLiteral("next"); }, 3000))
        << "on top: " << (nav.current() ? nav.current()->name().toStdString() : "nothing");
    EXPECT_EQ(nav.depth(), 2); // home and the next episode
    EXPECT_TRUE(!dialog || !dialog->isMounted());
    ASSERT_TRUE(waitUntil([&] { return !first || first->isDisposed(); }, 1000));
    // The old page writes nothing more once it is gone.
    const int saved = saves.size();
    emit player()->positionStream(12000);
    settle();
    EXPECT_EQ(saves.size(), saved);
}

} // namespace
