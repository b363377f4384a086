#pragma once
// The browsing pages against the strict loopback backend: a root registry, a navigator with a
// snack-bar host, and the tab pages mounted under a stand-in home page (so their "still shown"
// guard is that page's, as in the shell).
#include "screens/home/home_fixture.h"
#include "screens/routes.h"
#include "widgets/plain_page.h"

#include <QUrlQuery>

class BrowseTest : public HomeTest {
protected:
    // A tab page's state under a home page of its own; it goes with that page.
    template<typename State>
    State *mountTab()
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
    PlainPageState *topPage() const { return nav->current() ? qobject_cast<PlainPageState *>(nav->current()->pageState()) : nullptr; }
};
