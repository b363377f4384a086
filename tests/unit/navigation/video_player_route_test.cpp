// The player route, the root navigator key and the three ways screens use them.
#include "navigation/video_player_route.h"
#include "support/async.h"
#include "toolkit/task.h"

#include <gtest/gtest.h>

namespace {

// Route names in stack order, with the page on top last.
QStringList names(const Navigator &nav)
{
    QStringList out;
    for (Route *r : nav.routes())
        out << r->name();
    return out;
}

// Builds a player route through the same builder callback that screens use; state is the page
// object later passed as context to replace or leave it.
Route *playerRoute(const QString &name, QObject *state = nullptr)
{
    return VideoPlayerNavigation::route([&] {
        Route::Options o;
        o.name = name;
        o.state = state;
        o.opaque = false; // the route decides: always an opaque full page
        return o;
    });
}

// Writes the result before the flag, so a test that sees closed can read result. Both pointers
// must outlive the wait, which ends when the route goes away.
QCoro::Task<void> openAndWait(const QObject *context, Route *route, bool *closed, QVariant *result)
{
    *result = co_await VideoPlayerNavigation::open(context, route);
    *closed = true;
}

class VideoPlayerRouteTest : public ::testing::Test {
protected:
    Navigator root;
    QObject *homeState = new QObject;
    QObject *detailState = new QObject;

    void SetUp() override
    {
        // The repair observer is a shared instance, so it is registered anew on the navigator of
        // each test.
        root.addObserver(&VideoPlayerPopRepairObserver::instance());
        tesmoraNavigatorKey().attach(&root);
        root.push(Route::named(QStringLiteral("home"), homeState));
        root.push(Route::named(QStringLiteral("detail"), detailState));
    }
    // The key outlives the fixture, so it must let go of root before root is destroyed.
    void TearDown() override { tesmoraNavigatorKey().attach(nullptr); }
};

TEST_F(VideoPlayerRouteTest, OpenWaitsUntilThePageIsClosedOrReplaced)
{
    bool closed = false;
    // Starts with a valid value, so finding it invalid later proves that the wait really delivered
    // a result.
    QVariant result = QStringLiteral("untouched");
    auto *player = new QObject;
    // The coroutine runs up to its first suspension inside spawn, which is why the page is on the
    // stack in the very next line.
    spawn(openAndWait(detailState, playerRoute(QStringLiteral("player"), player), &closed, &result));
    EXPECT_EQ(names(root), (QStringList {"home", "detail", "player"}));
    EXPECT_TRUE(root.current()->opaque());

    // The next episode replaces the page: the opener's wait ends too.
    VideoPlayerNavigation::replaceAfterFrame(player, playerRoute(QStringLiteral("next")));
    // The replacement happens on a later turn of the event loop, so the test has to keep that loop
    // running.
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(names(root), (QStringList {"home", "detail", "next"}));
    EXPECT_FALSE(result.isValid());

    // Reset so that the second wait can't be satisfied by the first one ending.
    closed = false;
    spawn(openAndWait(detailState, playerRoute(QStringLiteral("player2")), &closed, &result));
    VideoPlayerNavigation::leave(root.current()->pageState());
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_FALSE(result.isValid()); // popped without a value
}

TEST_F(VideoPlayerRouteTest, WithoutTheKeyTheContextsNavigatorIsUsed)
{
    Navigator inner;
    auto *playerState = new QObject;
    inner.push(Route::named(QStringLiteral("inner home")));
    // Opened while the key is still attached, so it lands on root although the rest of the test
    // works on inner. It then serves as a witness that root is left alone.
    VideoPlayerNavigation::open(detailState, playerRoute(QStringLiteral("root player")));
    inner.push(playerRoute(QStringLiteral("player"), playerState));
    // From here the navigator has to be found through the context object, which belongs to a page
    // of inner.
    tesmoraNavigatorKey().attach(nullptr);

    VideoPlayerNavigation::replaceAfterFrame(playerState, playerRoute(QStringLiteral("next"), new QObject));
    ASSERT_TRUE(waitUntil([&] { return names(inner).last() == QLatin1String("next"); }));
    EXPECT_EQ(names(root).last(), QStringLiteral("root player"));

    VideoPlayerNavigation::leave(inner.current()->pageState());
    EXPECT_EQ(names(inner), QStringList {"inner home"});
    EXPECT_EQ(names(root).last(), QStringLiteral("root player"));

    // With the key attached again, leaving acts on the root navigator whatever the context.
    tesmoraNavigatorKey().attach(&root);
    // The context is a route of inner, yet the page popped is the root player.
    VideoPlayerNavigation::leave(inner.current());
    EXPECT_EQ(names(root), (QStringList {"home", "detail"}));
}

TEST_F(VideoPlayerRouteTest, APageClosedBeforeTheFrameIsNotReplaced)
{
    auto *playerState = new QObject;
    root.push(playerRoute(QStringLiteral("player"), playerState));
    VideoPlayerNavigation::replaceAfterFrame(playerState, playerRoute(QStringLiteral("next")));
    // Closes the page between the request and its execution; the pending replacement must notice
    // this and not put "next" over the detail page.
    root.pop();
    settle(); // without a window the replacement waits for a zero-time timer
    EXPECT_EQ(names(root), (QStringList {"home", "detail"}));
}

} // namespace
