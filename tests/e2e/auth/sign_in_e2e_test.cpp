// Signing in through the real form on a real X server against the running reference backend:
// update gate, root, auth gate, login page, home page, sign-out, and a restart that finds the
// remembered credentials in the session's keyring.
#include "config/app_config.h"
#include "support/qml_scene.h"
#include "providers/app_states.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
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
// The program's view tree from the splash hand-over on, in a real window.
struct App {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

    App()
    {
        Toolkit::prepareEngine(engine);
        QQmlComponent component(&engine, QUrl("qrc:/Tesmora/app/UpdateGate.qml"));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 700);
        root->setParentItem(window->contentItem());
        root->setSize(QSizeF(1000, 700));
        window->show();
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~App()
    {
        root.reset();
        window.reset();
        spinFor(20);
    }
    QQuickItem *shown(const QString &name)
    {
        auto *i = qobject_cast<QQuickItem *>(findNamed(window->contentItem(), name));
        return i && i->isVisible() ? i : nullptr;
    }
    bool waitFor(const QString &name) { return waitUntil([&] { return shown(name) != nullptr; }, 15000); }
    void click(const QString &name)
    {
        QQuickItem *i = shown(name);
        ASSERT_TRUE(i) << name.toStdString();
        const QPoint c = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, c);
    }
    void type(const QString &field, const QString &text)
    {
        auto *f = shown(field);
        ASSERT_TRUE(f);
        auto *input = qvariant_cast<QQuickItem *>(f->property("input"));
        ASSERT_TRUE(input);
        const QPoint c = input->mapToScene(QPointF(input->width() / 2, input->height() / 2)).toPoint();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, c);
        for (QChar ch : text)
            QTest::keyClick(window.get(), ch.toLatin1());
    }
    QString text(const QString &name)
    {
        auto *f = shown(name);
        auto *input = f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
        return input ? input->property("text").toString() : QString();
    }
};
} // namespace

TEST(SignInEndToEnd, TypeSignInSignOutThenRestartWithRememberedCredentials)
{
    BackendProcess backend;
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    TestEnvironment env;
    env.useBackend(backend, [&](AppConfig::Values &v) { v.updateSourceUrl = backend.baseUrl() + "/updates"; });
    env.trustForUpdates(QSslCertificate::fromData(backend.certPem()));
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
        App app;
        ASSERT_TRUE(app.waitFor("loginScreen"));
        // Pictures of the two forms for a person to look at, when asked for.
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            spinFor(600); // past the warm-up layer
            app.window->grabWindow().save(shots + "/login.png");
            app.click("registerLink");
            ASSERT_TRUE(app.waitFor("registerScreen"));
            spinFor(100);
            app.window->grabWindow().save(shots + "/register.png");
            app.click("loginLink");
            ASSERT_TRUE(app.waitFor("loginScreen"));
        }
        app.type("emailField", email);
        app.type("passwordField", password);
        app.click("rememberBox");
        app.click("loginButton");
        ASSERT_TRUE(app.waitFor("homeScreen"));
        app.click("navItem_4"); // the profile tab
        ASSERT_TRUE(app.waitFor("profileTab"));
        EXPECT_EQ(app.shown("email")->property("text").toString(), email);
        app.click("logoutButton");
        ASSERT_TRUE(app.waitFor("loginScreen"));
        // The login page put alone on the stack after sign-out is filled again.
        EXPECT_TRUE(waitUntil([&] { return app.text("emailField") == email; }, 5000));
    }
    {
        App restarted;
        ASSERT_TRUE(restarted.waitFor("loginScreen"));
        ASSERT_TRUE(waitUntil([&] { return restarted.text("emailField") == email; }, 5000));
        EXPECT_EQ(restarted.text("passwordField"), password);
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
