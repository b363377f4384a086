#pragma once
// Shared set-up of the account tests: a strict loopback backend, a fake key store and an empty
// preferences store.
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "support/async.h"
#include "support/https_test_server.h"
#include "toolkit/clock.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <memory>

class AccountsTest : public ::testing::Test {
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
    }
    void TearDown() override
    {
        PreferencesStore::setFaultHook({});
        SecureStore::install(nullptr);
        Clock::setTimeScale(1.0);
        server.reset();
        CertPinning::resetForTesting();
        AppConfig::resetForTesting();
    }

    PreferencesStore &prefs() { return *runTask(PreferencesStore::instance()); }
    std::optional<QString> pref(const QString &key) { return prefs().getString(key); }

    static HttpsTestServer::Response answer(int status, const QByteArray &body,
                                            const QByteArray &contentType = "application/json")
    {
        HttpsTestServer::Response r;
        r.status = status;
        r.body = body;
        if (!contentType.isEmpty())
            r.headers = {{"Content-Type", contentType}};
        return r;
    }

    std::shared_ptr<FakeSecureStore> keys;
    std::unique_ptr<HttpsTestServer> server;
};

inline const char *kStoredUser =
    R"({"id":"user_1","username":"ayse","email":"ayse@example.com","avatarUrl":"","favorites":[],)"
    R"("watchlist":[],"watchHistory":[],"createdAt":"2025-03-05T14:07:00.000","isGuest":false})";
