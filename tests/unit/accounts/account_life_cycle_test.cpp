// The account life cycle against the running reference backend, with the real key store.
#include "accounts_fixture.h"
#include "config/app_config.h"
#include "services/core/auth_service.h"
#include "services/core/cert_pinning.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/test_environment.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Each test runs against its own backend process and with the session's real keyring, so tokens
// are real and anything left in the keyring outlives the test.
class AccountLifeCycle : public ::testing::Test {
protected:
    // The backend has to run before the environment can be pointed at it. A failed ASSERT here
    // skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
        env.useBackend(backend);
        env.useSystemKeys(); // the system keyring of the test session
        PreferencesStore::resetForTesting();
    }
    void TearDown() override
    {
        env.restore();
        EXPECT_EQ(backend.stop(), 0);
    }

    // Makes later logins come from the given device, because login sends the stored tsm_device_id.
    // The id must be a UUID: text of another form is replaced by a new id at login.
    void useDevice(const QString &id)
    {
        auto *prefs = runTask(PreferencesStore::instance());
        runTask(prefs->setString("tsm_device_id", id));
    }

    TestEnvironment env;
    BackendProcess backend;
    AuthService auth;
};

} // namespace

TEST_F(AccountLifeCycle, RegisterSignInDevicesResetAndSignOut)
{
    const QString email
        = QStringLiteral("yeni.%1@tesmora.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const User registered = runTask(auth.registerUser("Yeni Kullanıcı", email, "ilkŞifre1"));
    EXPECT_EQ(registered.username, "Yeni Kullanıcı");
    EXPECT_FALSE(messageOf([&] { runTask(auth.registerUser("X", email, "başka123")); }).isEmpty());
    EXPECT_TRUE(runTask(auth.getDevices()).isEmpty()); // a session begun by registration has no token

    // Two devices of the same account; the second is this one.
    const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
    useDevice(other);
    runTask(auth.login(email, "ilkŞifre1"));
    // Kept for the comparison near the end; the next login overwrites tsm_jwt with the second
    // device's token.
    const QString otherToken = *runTask(SecureStore::instance().read("tsm_jwt"));
    useDevice(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const User signedIn = runTask(auth.login(email, "ilkŞifre1"));
    EXPECT_EQ(signedIn.email, email);

    QList<Json> devices = runTask(auth.getDevices());
    ASSERT_EQ(devices.size(), 2);
    // Runs with the second device's token, so the list that follows is still readable and holds
    // only that device.
    EXPECT_TRUE(runTask(auth.revokeDevice(other)));
    devices = runTask(auth.getDevices());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_NE(devices[0].value("device_id", ""), other.toStdString());
    EXPECT_FALSE(runTask(auth.revokeDevice(QUuid::createUuid().toString(QUuid::WithoutBraces))));

    // Password reset with the code the backend wrote to its log.
    runTask(auth.requestPasswordReset("  " + email.toUpper() + " "));
    // The code is found under the plain address although the request used a padded upper-case one,
    // because the service trims and lower-cases it.
    const QString code = backend.lastResetCode(email);
    ASSERT_EQ(code.size(), 6);
    // Picks a code that differs from the real one even if the backend happened to draw 000000.
    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_FALSE(messageOf([&] { runTask(auth.resetPasswordWithCode(email, wrong, "yeniŞifre2")); }).isEmpty());
    // The wrong attempt has not used up the code, and the spaces around it are trimmed before
    // sending.
    runTask(auth.resetPasswordWithCode(email, " " + code + " ", "yeniŞifre2"));
    EXPECT_FALSE(
        messageOf([&] { runTask(auth.resetPasswordWithCode(email, code, "üçüncü3")); }).isEmpty()); // single use
    EXPECT_FALSE(messageOf([&] { runTask(auth.login(email, "ilkŞifre1")); }).isEmpty());
    runTask(auth.login(email, "yeniŞifre2"));
    const QString token = *runTask(SecureStore::instance().read("tsm_jwt"));
    EXPECT_NE(token, otherToken);

    // Sign-out ends the session at the backend and locally.
    runTask(auth.logout());
    EXPECT_EQ(runTask(SecureStore::instance().read("tsm_jwt")), std::nullopt);
    EXPECT_EQ(runTask(auth.getCurrentUser()), std::nullopt);
    // Logout removed the token, and without one getDevices returns an empty list without asking
    // the backend. Putting it back makes the next call test the backend's refusal.
    runTask(SecureStore::instance().write("tsm_jwt", token));
    EXPECT_TRUE(runTask(auth.getDevices()).isEmpty()); // the old token is refused
    // The keyring is not reset with the fixture, so the dead token is removed by hand.
    runTask(SecureStore::instance().remove("tsm_jwt"));
}

// Fills the demo account with deviceLimit logins from distinct ids, then tries one more.
TEST_F(AccountLifeCycle, SignInPastTheDeviceLimitRaisesTheBackendsMessage)
{
    const QString email = backend.options().demoEmail;
    for (int i = 0; i < backend.options().deviceLimit; ++i) {
        useDevice(QUuid::createUuid().toString(QUuid::WithoutBraces));
        runTask(auth.login(email, backend.options().demoPassword));
    }
    useDevice(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString message = messageOf([&] { runTask(auth.login(email, backend.options().demoPassword)); });
    EXPECT_FALSE(message.isEmpty());
    // Rules out messageOf's marker for a call that threw nothing; the next line rules out the
    // service's own fallback text, which leaves the backend's message.
    EXPECT_NE(message, "<no PlainException>");
    EXPECT_NE(message, "Giriş hatası");

    // Revoking all the others makes room again.
    EXPECT_TRUE(runTask(auth.revokeAllOtherDevices()));
    // The refused login stored no token, so the revocation ran as the last accepted device, and
    // that is the one left.
    EXPECT_EQ(runTask(auth.getDevices()).size(), 1);
    runTask(auth.login(email, backend.options().demoPassword));
    runTask(auth.logout());
}
