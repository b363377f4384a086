/*
 * Drives a navigator's page stack through pushes, pops and replacements, and checks the order of
 * pages, the observers' log and the visibility of the page items. The stack changes at once, but
 * code awaiting a page's result resumes only on a later turn of the event loop. The asynchronous
 * tests therefore spawn a small coroutine that writes to a local variable, change the stack, and
 * poll that variable with waitUntil. Tests with real pages also need a QML engine and a size set
 * on the navigator before the first push.
 */
#include "support/async.h"
#include "support/recording_observer.h"
#include "utils/clock.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

namespace {
// Coroutines take what they touch as arguments: a capturing lambda would dangle after its
// statement ends.
QCoro::Task<void> awaitDetail(Navigator *nav, QVariant *got, bool *done)
{
    *got = co_await nav->push(Route::named("detail"));
    *done = true;
}

// Waiting holds until the coroutine has finished, so the polling test can tell an unfinished check
// from either answer.
enum Outcome { Waiting, SawShown, SawGone };
// The guard is taken by value, so the coroutine keeps its own copy across the wait.
QCoro::Task<void> checkAfterWait(ShownGuard shown, Outcome *outcome)
{
    co_await Clock::delay(std::chrono::milliseconds(30));
    *outcome = shown ? SawShown : SawGone;
}

// Lists the bottom page first and the current page last.
QStringList names(const Navigator &nav)
{
    QStringList out;
    for (Route *r : nav.routes())
        out << r->name();
    return out;
}
} // namespace

TEST(Navigator, StackOperationsAndWhatObserversSee)
{
    Navigator nav;
    RecordingObserver obs;
    nav.addObserver(&obs);

    nav.push(Route::named("A"));
    nav.push(Route::named("B"));
    // This future belongs to C, not B: it completes with "replaced" when D takes C's place.
    auto bLeft = nav.push(Route::named("C"));
    nav.pushReplacement(Route::named("D"), QStringLiteral("replaced"));
    EXPECT_EQ(names(nav), (QStringList {"A", "B", "D"}));

    // E goes on top first; then the pages below it are removed from the top down until the
    // predicate accepts one. D and B go, A stays.
    nav.pushAndRemoveUntil(Route::named("E"), [](Route *r) { return r->name() == "A"; });
    EXPECT_EQ(names(nav), (QStringList {"A", "E"}));

    nav.pushAndRemoveUntil(Route::named("F"), Navigator::removeAll);
    EXPECT_EQ(names(nav), (QStringList {"F"}));
    EXPECT_FALSE(nav.canPop());
    EXPECT_FALSE(nav.pop()) << "the last page stays";
    EXPECT_EQ(nav.depth(), 1);

    // The second name in a remove entry is the page that finally remains below, not the direct
    // neighbour: D lay on B, yet is logged under A. With nothing left below, it is "-".
    EXPECT_EQ(obs.log, (QStringList {"push A over -", "push B over A", "push C over B", "replace C by D",
                                     "push E over D", "remove D under A", "remove B under A", "push F over E",
                                     "remove E under -", "remove A under -"}));
    // No event loop has run since, so the result is set within pushReplacement itself.
    EXPECT_TRUE(bLeft.isDone());
    EXPECT_EQ(bLeft.result().toString(), "replaced");

    // A removed observer hears nothing more.
    nav.removeObserver(&obs);
    nav.push(Route::named("G"));
    nav.pop();
    EXPECT_EQ(obs.log.size(), 10);
}

TEST(Navigator, PushFutureCompletesOnALaterTurnWithThePopResult)
{
    Navigator nav;
    nav.push(Route::named("home"));
    QVariant got;
    bool done = false;
    // Runs up to the co_await before returning, so "detail" is already on the stack for the pop
    // below; with "home" alone that pop would be refused.
    spawn(awaitDetail(&nav, &got, &done));
    EXPECT_FALSE(done);
    ASSERT_TRUE(nav.pop(42));
    EXPECT_FALSE(done) << "waiters never resume inside the pop itself";
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(got.toInt(), 42);
}

TEST(Navigator, ShownGuardTurnsFalseWhenThePageLeavesDuringAWait)
{
    Navigator nav;
    nav.push(Route::named("home"));
    auto *state = new QObject;
    Route *page = Route::named("detail", state);
    nav.push(page);

    Outcome outcome = Waiting;
    spawn(checkAfterWait(ShownGuard::of(state), &outcome));
    EXPECT_TRUE(bool(ShownGuard(page)));
    nav.pop();
    EXPECT_FALSE(bool(ShownGuard(page))) << "false at once, before the route is deleted";
    ASSERT_TRUE(waitUntil([&] { return outcome != Waiting; }));
    EXPECT_EQ(outcome, SawGone);

    // The state object goes with its page (deferred deletes need an explicit flush outside exec()).
    QPointer<QObject> alive = mounted(state);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(Navigator, PagesGetTheirViewRouteAndPropertiesAndOnlyTheTopIsVisible)
{
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent page(&engine);
    // A required property must have its value at creation, so the page can be built only if the
    // route's properties are passed as initial ones.
    page.setData("import QtQuick\n"
                 "Item { property var route; property var pageState; required property string label\n"
                 "       Item { objectName: 'inner' } }",
                 QUrl("qrc:/fixture/Page.qml"));
    ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();

    Navigator nav;
    nav.setEngine(&engine);
    nav.setSize(QSizeF(400, 300));
    auto *state = new QObject;
    Route::Options a;
    a.name = "a";
    a.component = &page;
    a.state = state;
    a.properties = {{"label", "first"}};
    Route *ra = new Route(a);
    nav.push(ra);
    ASSERT_NE(ra->item(), nullptr);
    EXPECT_EQ(ra->item()->property("label").toString(), "first");
    EXPECT_EQ(ra->item()->property("route").value<QObject *>(), ra);
    EXPECT_EQ(ra->item()->property("pageState").value<QObject *>(), state);
    EXPECT_EQ(ra->item()->size(), QSizeF(400, 300));

    auto inner = ra->item()->findChild<QQuickItem *>("inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Route::of(inner), ra);
    EXPECT_EQ(Navigator::of(inner), &nav);

    // The copy shares the component, but the state is cleared because it belongs to the first
    // route.
    Route::Options b = a;
    b.name = "b";
    b.state = nullptr;
    b.properties = {{"label", "second"}};
    Route *rb = new Route(b);
    nav.push(rb);
    EXPECT_FALSE(ra->item()->isVisible());
    EXPECT_TRUE(rb->item()->isVisible());

    Route::Options c = b;
    c.name = "dialog";
    c.opaque = false;
    Route *rc = new Route(c);
    nav.push(rc);
    EXPECT_TRUE(rb->item()->isVisible()) << "a non-opaque page leaves the one below visible";
    EXPECT_FALSE(ra->item()->isVisible());

    // The first pop removes the dialog and the second removes b, which had been hiding a.
    nav.pop();
    nav.pop();
    EXPECT_TRUE(ra->item()->isVisible());
}

TEST(Navigator, APageThatCannotBeBuiltGoesToTheErrorHookAndStaysOnTheStack)
{
    QStringList reported;
    Toolkit::setErrorHook([&](const QString &d, const QString &) { reported << d; });
    QQmlEngine engine;
    Navigator nav;
    nav.setEngine(&engine);
    Route *r = Route::page(QUrl("qrc:/Tesmora/no/Such.qml"));
    nav.push(r);
    // The report is already in the list here: the failed load is reported during the push, with no
    // event loop turn.
    Toolkit::setErrorHook({});
    EXPECT_EQ(nav.current(), r);
    EXPECT_EQ(r->item(), nullptr);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("Such.qml"));
}
