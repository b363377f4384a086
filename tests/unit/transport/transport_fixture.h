#pragma once
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "support/https_test_server.h"
#include "support/test_environment.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <memory>

// A strict loopback backend with a known key and secret (a non-ASCII secret, so a key taken as
// Latin-1 instead of UTF-8 shows up).
class TransportTest : public ::testing::Test {
protected:
    static inline const QString kSecret = QStringLiteral("gizli-anahtar-ş");
    static inline const QString kApiKey = QStringLiteral("api-key-for-transport-tests-0123456");

    void SetUp() override
    {
        env.changeConfig([](AppConfig::Values &v) {
            v.signingSecret = kSecret;
            v.apiKey = kApiKey;
        });
        server = std::make_unique<HttpsTestServer>();
        env.useBackend(*server);
    }
    void TearDown() override
    {
        server.reset();
        env.restore();
    }

    TestEnvironment env;
    std::unique_ptr<HttpsTestServer> server;
};
