#pragma once
// Shared set-up of the account-page tests: a strict loopback backend, a fake key store, an empty
// preferences store, the application root's state registry and a navigator with a snack-bar host
// whose page views are built offscreen.
#include "app/my_app.h"
#include "config/app_config.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/https_test_server.h"
#include "toolkit/clock.h"
#include "toolkit/navigator.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"

#include <QFile>
#include <QQmlEngine>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PreferencesStore::setFaultHook({});
        PreferencesStore::resetForTesting();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
        keys = std::make_shared<FakeSecureStore>();
        SecureStore::install(keys);
        server = std::make_unique<HttpsTestServer>();
        useAsBackend(*server);
        engine = std::make_unique<QQmlEngine>();
        Toolkit::prepareEngine(*engine);
    }
    void TearDown() override
    {
        nav.reset();
        host.reset();
        root.reset();
        engine.reset();
        spinFor(5);
        PreferencesStore::setFaultHook({});
        SecureStore::install(nullptr);
        Clock::setTimeScale(1.0);
        server.reset();
        CertPinning::resetForTesting();
        AppConfig::resetForTesting();
        UpdateService::setExtraTrustForTesting({});
        UpdateService::setCurrentVersionForTesting({});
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
    PreferencesStore &prefs() { return *runTask(PreferencesStore::instance()); }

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

    std::shared_ptr<FakeSecureStore> keys;
    std::unique_ptr<HttpsTestServer> server;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MyAppState> root;
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<SnackBarHost> host;
};

inline const char *kStoredUser =
    R"({"id":"user_1","username":"ayse","email":"ayse@example.com","avatarUrl":"","favorites":[],)"
    R"("watchlist":[],"watchHistory":[],"createdAt":"2025-03-05T14:07:00.000","isGuest":false})";
