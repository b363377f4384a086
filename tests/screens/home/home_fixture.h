/*
 * Gives the home screen's tests their common ground: a lookup by object name, catalogue rows as
 * JSON, and a fixture that ties backend, navigator, window and window manager together. A test
 * routes its answers with serveCatalogue(), calls makeRoot() and then showHome(), which waits for
 * the page's start step before it hands back the state. item() and click() work on the window that
 * showHome() makes, so they need it to have run first. Tests without a view can push a state on
 * the navigator directly.
 */
#pragma once
// A root registry, a strict loopback backend with a small catalogue, the recording window
// manager, and (on request) a real window holding the root navigator with its page views.
#include "screens/auth/screens_fixture.h"
#include "screens/routes.h"
#include "screens/auth/auth_pages.h"
#include "screens/home/home_screen.h"
#include "toolkit/task.h"
#include "support/timed_window_manager.h"

#include <QQuickWindow>
#include <QUrlQuery>
#include <QTest>

// Depth-first search that gives the first match, or null. Visual children are searched as well as
// QObject children because an item's visual parent need not be its QObject parent, so either tree
// alone could miss it.
inline QObject *findNamed(QObject *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    if (auto *item = qobject_cast<QQuickItem *>(from))
        for (QQuickItem *c : item->childItems())
            if (auto *f = findNamed(c, name))
                return f;
    for (QObject *c : from->children())
        if (auto *f = findNamed(c, name))
            return f;
    return nullptr;
}

// One catalogue row as the backend sends it.
inline QByteArray titleRow(int id, const char *type, int views = 0, const char *extra = "")
{
    return QStringLiteral(R"({"id":%1,"title":"Başlık %1","description":"","poster_url":"","backdrop_url":"",)"
                          R"("rating":7.5,"genres":[],"release_date":"2024-05-01","type":"%2","views":%3%4})")
        .arg(id)
        .arg(QString::fromLatin1(type))
        .arg(views)
        .arg(QString::fromUtf8(extra))
        .toUtf8();
}

// Ids rise by one per row while views fall by one: from 100 the rows carry 900, 899, 898, so the
// given order is also the order by views.
inline QByteArray titleRows(int from, int count, const char *type)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += titleRow(from + i, type, 1000 - from - i);
    }
    return out + "]";
}

class HomeTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        wm.visible = true;
        WindowManager::setInstance(&wm);
    }
    void TearDown() override
    {
        // The navigator sits in the window's content item, so it goes while that item still
        // exists. The window manager is unhooked after both, before the fixture destroys it.
        nav.reset();
        window.reset();
        WindowManager::setInstance(nullptr);
        ScreensTest::TearDown();
    }

    // Pages of `pageCount` pages of 20 titles for /movies, /series and /animes, `topTen` titles
    // per top-ten list (the anime one gets `animeTopTen`).
    void serveCatalogue(int pageCount = 3, int topTen = 10, int animeTopTen = 5)
    {
        // Ids follow from the page: page 2 of the movies starts at 1000 + 20 and holds 1020 to
        // 1039. A missing page number reads as 0 and gets an empty list, as does one past the end.
        auto paged = [pageCount](const char *type, int base) {
            return [=](const HttpsTestServer::Request &r) {
                const int page = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("page").toInt();
                return HttpsTestServer::json(
                    page >= 1 && page <= pageCount ? titleRows(base + (page - 1) * 20, 20, type) : QByteArray("[]"));
            };
        };
        server->route("GET", "/movies", paged("movie", 1000));
        server->route("GET", "/series", paged("series", 2000));
        server->route("GET", "/animes", paged("anime", 3000));
        server->route("GET", "/movies/top10", HttpsTestServer::json(titleRows(100, topTen, "movie")));
        server->route("GET", "/series/top10", HttpsTestServer::json(titleRows(200, topTen, "series")));
        server->route("GET", "/animes/top10", HttpsTestServer::json(titleRows(300, animeTopTen, "anime")));
        for (const char *p : {"/latest-episodes", "/series/latest-episodes", "/animes/latest-episodes"})
            server->route("GET", p, HttpsTestServer::json("[]"));
    }

    // The root navigator in a real window (offscreen), with the home page pushed.
    HomeScreenState *showHome(QSize size = {1280, 720})
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        nav->setParentItem(window->contentItem());
        nav->setSize(QSizeF(size));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *route = Routes::home();
        nav->push(route);
        auto *state = qobject_cast<HomeScreenState *>(route->pageState());
        EXPECT_TRUE(waitUntil([&] { return state->started(); }, 5000));
        return state;
    }
    QQuickItem *item(const QString &name) const
    {
        return qobject_cast<QQuickItem *>(findNamed(window->contentItem(), name));
    }
    void click(QQuickItem *i)
    {
        // A null item records a failure and skips the click, but the calling test goes on: ASSERT
        // leaves only this function.
        ASSERT_TRUE(i);
        const QPoint c = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, c);
    }
    QString topName() const { return nav->current() ? nav->current()->name() : QString(); }

    TimedWindowManager wm;
    std::unique_ptr<QQuickWindow> window;
};
