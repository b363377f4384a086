// Signing in through the real form on a real X server against the running reference backend:
// update gate, root, auth gate, login page, home page, sign-out, and a restart that finds the
// remembered credentials in the session's keyring.
#include "config/app_config.h"
#include "providers/app_states.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/frames.h"
#include "support/gate_window.h"
#include "support/test_environment.h"
#include "support/backend_process.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The login page, past the shader warm-up layer drawn over it at first, in a frame: for a picture.
void waitForLoginPicture(GateWindow &app)
{
    waitUntil([&] { return !findInTree<QQuickItem>(app.window->contentItem(), QStringLiteral("warmupLayer")); }, 5000);
    waitForFrame(*app.window);
}
} // namespace

TEST(SignInEndToEnd, TypeSignInSignOutThenRestartWithRememberedCredentials)
{
    BackendProcess backend;
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    TestEnvironment env;
    env.useBackendWithStandIns(backend);
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    env.useSystemKeys(); // the session's keyring
    // A clean start: nothing remembered or stored from an earlier run in this test home.
    for (const char *key : {"tsm_remember_email", "tsm_remember_password", "tsm_jwt"})
        runTask(SecureStore::instance().remove(QString::fromLatin1(key)));
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    PreferencesStore::resetForTesting();
    const QString email = backend.options().demoEmail;
    const QString password = backend.options().demoPassword;

    {
        GateWindow app(QSize(1000, 700));
        ASSERT_TRUE(app.waitFor("loginScreen"));
        // Pictures of the two forms for a person to look at, when asked for.
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            waitForLoginPicture(app);
            app.window->grabWindow().save(shots + "/login.png");
            app.click("registerLink");
            ASSERT_TRUE(app.waitFor("registerScreen"));
            waitForFrame(*app.window);
            app.window->grabWindow().save(shots + "/register.png");
            app.click("loginLink");
            ASSERT_TRUE(app.waitFor("loginScreen"));
        }
        app.typeInto("emailField", email);
        app.typeInto("passwordField", password);
        app.click("rememberBox");
        app.click("loginButton");
        ASSERT_TRUE(app.waitFor("homeScreen"));
        app.click("navItem_4"); // the profile tab
        ASSERT_TRUE(app.waitFor("profileTab"));
        EXPECT_EQ(app.shown("email")->property("text").toString(), email);
        app.click("logoutButton");
        ASSERT_TRUE(app.waitFor("loginScreen"));
        // The login page put alone on the stack after sign-out is filled again.
        EXPECT_TRUE(waitUntil([&] { return app.fieldText("emailField") == email; }, 5000));
    }
    {
        GateWindow restarted(QSize(1000, 700));
        ASSERT_TRUE(restarted.waitFor("loginScreen"));
        ASSERT_TRUE(waitUntil([&] { return restarted.fieldText("emailField") == email; }, 5000));
        EXPECT_EQ(restarted.fieldText("passwordField"), password);
        restarted.click("loginButton");
        ASSERT_TRUE(restarted.waitFor("homeScreen"));
        restarted.click("navItem_4");
        ASSERT_TRUE(restarted.waitFor("profileTab"));
        restarted.click("logoutButton");
        ASSERT_TRUE(restarted.waitFor("loginScreen"));
    }
    env.restore();
    EXPECT_EQ(backend.stop(), 0);
}
