#pragma once
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "support/https_test_server.h"
#include "toolkit/clock.h"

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
        AppConfig::Values v = AppConfig::builtIn();
        v.signingSecret = kSecret;
        v.apiKey = kApiKey;
        AppConfig::overrideForTesting(v);
        server = std::make_unique<HttpsTestServer>();
        useAsBackend(*server);
    }
    void TearDown() override
    {
        server.reset();
        Clock::setNow({});
        Clock::setTimeScale(1.0);
        CertPinning::resetForTesting();
        AppConfig::resetForTesting();
    }

    std::unique_ptr<HttpsTestServer> server;
};
