#pragma once
// Shared set-up of the account-page tests (see support/backend_fixture.h), with the application
// root's state registry and a navigator with a snack-bar host whose page views are built offscreen.
#include "app/my_app.h"
#include "config/app_config.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/backend_fixture.h"
#include "toolkit/navigator.h"
#include "toolkit/secure_store.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"
#include "utils/clock.h"

#include <QFile>
#include <QQmlEngine>
#include <QStandardPaths>

class ScreensTest : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        engine = std::make_unique<QQmlEngine>();
        Toolkit::prepareEngine(*engine);
    }
    void TearDown() override
    {
        nav.reset();
        host.reset();
        root.reset();
        engine.reset();
        settle();
        BackendFixture::TearDown();
    }

    // The root registry and a navigator; AuthProvider is created (and loads the stored user).
    void makeRoot()
    {
        root = std::make_unique<MyAppState>();
        nav = std::make_unique<Navigator>();
        nav->setEngine(engine.get());
        host = std::make_unique<SnackBarHost>();
        nav->setSnackBarHost(host.get());
        waitUntil([] { return !AppStates::auth()->isLoading(); }, 5000);
    }

    AuthProvider *auth() { return AppStates::auth(); }

    int requestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : server->requests())
            n += r.path == path;
        return n;
    }

    static HttpsTestServer::Response answer(int status, const QByteArray &body, int delayMs = 0)
    {
        HttpsTestServer::Response r;
        r.status = status;
        r.body = body;
        r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        r.delayMs = delayMs;
        return r;
    }

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MyAppState> root;
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<SnackBarHost> host;
};
