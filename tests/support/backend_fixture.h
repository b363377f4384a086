#pragma once
// The set-up the account and account-page tests share: a strict loopback backend that the
// settings point at, an in-memory key store and an empty preferences store, all undone afterwards.
#include "support/async.h"
#include "support/backend_idle.h"
#include "support/fake_secure_store.h"
#include "support/https_test_server.h"
#include "support/test_environment.h"
#include "toolkit/preferences_store.h"

#include <gtest/gtest.h>
#include <memory>

class BackendFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.freshPreferences();
        keys = env.useFakeKeys();
        server = std::make_unique<HttpsTestServer>();
        env.useBackend(*server);
    }
    void TearDown() override
    {
        server.reset();
        env.restore();
    }

    PreferencesStore &prefs() { return *runTask(PreferencesStore::instance()); }

    TestEnvironment env;
    std::shared_ptr<FakeSecureStore> keys;
    std::unique_ptr<HttpsTestServer> server;
};

// A signed-in user's stored record.
inline const char *kStoredUser
    = R"({"id":"user_1","username":"ayse","email":"ayse@example.com","avatarUrl":"","favorites":[],)"
      R"("watchlist":[],"watchHistory":[],"createdAt":"2025-03-05T14:07:00.000","isGuest":false})";
