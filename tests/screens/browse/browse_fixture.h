#pragma once
// The browsing pages against the strict loopback backend: a root registry, a navigator with a
// snack-bar host, and the tab pages mounted under a stand-in home page (so their "still shown"
// guard is that page's, as in the shell).
#include "screens/detail/episodic_detail_state.h"
#include "screens/detail/movie_detail_screen.h"
#include "screens/home/home_fixture.h"
#include "screens/routes.h"

#include <QUrlQuery>

class BrowseTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // The detail pages ask TMDB for the cast: a loopback port where nothing listens.
        AppConfig::Values values = AppConfig::current();
        values.tmdbApiBaseUrl = QStringLiteral("https://127.0.0.1:9/3");
        AppConfig::overrideForTesting(values);
    }
    // A tab page's state under a home page of its own; it goes with that page.
    template<typename State> State *mountTab()
    {
        auto *holder = new QObject;
        nav->push(Route::named("home", holder));
        return new State(holder);
    }
    // The requests to `path`, in arrival order.
    QList<HttpsTestServer::Request> requestsOf(const QByteArray &path) const
    {
        QList<HttpsTestServer::Request> out;
        for (const auto &r : server->requests())
            if (r.path == path)
                out.append(r);
        return out;
    }
    static QString param(const HttpsTestServer::Request &r, const char *key)
    {
        return QUrlQuery(QString::fromUtf8(r.query)).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }
    // The detail page on top, if one is.
    DetailPageState *topDetail() const
    {
        return nav->current() ? qobject_cast<DetailPageState *>(nav->current()->pageState()) : nullptr;
    }
    MovieDetailScreenState *topMovie() const { return qobject_cast<MovieDetailScreenState *>(topDetail()); }
};
