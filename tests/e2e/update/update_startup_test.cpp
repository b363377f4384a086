// The program's real start-up (Startup::run: main window, splash, update gate) with the version
// the build gives the application, against the reference backend's update source as a
// scripts/run session configures it (the backend's certificate as the dev build's extra trust).
#include "app/application.h"
#include "app/startup.h"
#include "config/app_config.h"
#include "providers/app_states.h"
#include "screens/auth/auth_pages.h"
#include "screens/auth/login_screen.h"
#include "screens/routes.h"
#include "services/catalogue/tmdb_service.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/frames.h"
#include "support/qml_scene.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QQuickItem *shownAnywhere(const QString &name)
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *qw = qobject_cast<QQuickWindow *>(w))
            if (auto *i = qobject_cast<QQuickItem *>(findNamed(qw->contentItem(), name)); i && i->isVisible())
                return i;
    return nullptr;
}

// The settings scripts/run writes: the backend, its certificate pinned for the backend client and
// trusted (dev only) by the update check and TMDB.
void configureLikeScriptsRun(BackendProcess &backend, bool devTrust)
{
    AppConfig::Values v = realProgramSettings(backend);
    v.devExtraTrustPem = devTrust ? backend.certPem() : QByteArray();
    v.tmdbApiKey = backend.options().tmdbApiKey;
    v.tmdbApiBaseUrl = backend.baseUrl() + "/3";
    AppConfig::overrideForTesting(v);
    CertPinning::resetForTesting();
}

// One version above the given one in its last place: 1.0.0 -> 1.0.1.
QString bumped(const QString &version)
{
    QStringList parts = version.split('.');
    parts.last() = QString::number(parts.last().toInt() + 1);
    return parts.join('.');
}

// Pictures for a person to look at, when TESMORA_SCREENSHOT_DIR names a folder: the update page,
// or the login page with its message snack bar and the ticked check box.
void saveScreenshots()
{
    const QString dir = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QQuickWindow *window = nullptr;
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *qw = qobject_cast<QQuickWindow *>(w); qw && qw->isVisible())
            window = qw;
    if (!window)
        return;
    waitForFrame(*window);
    if (shownAnywhere("updateRequiredScreen")) {
        window->grabWindow().save(dir + "/update-required.png");
        return;
    }
    QQuickItem *login = shownAnywhere("loginScreen");
    auto *nav = login ? Navigator::of(login) : nullptr;
    if (!nav)
        return;
    const QString message = QStringLiteral("Oturumunuz sona erdi. Lütfen tekrar giriş yapın.");
    nav->pushReplacement(Routes::login(message));
    waitUntil([&] { return qobject_cast<LoginScreenState *>(nav->current()->pageState()) != nullptr; }, 5000);
    if (auto *state = qobject_cast<LoginScreenState *>(nav->current()->pageState()))
        state->toggleRememberMe();
    // The message's snack bar is up, and in a frame.
    SnackBarHost *host = SnackBarHost::of(nav);
    waitUntil([&] { return host && host->isShown() && host->text() == message; }, 5000);
    waitForFrame(*window);
    window->grabWindow().save(dir + "/login-message.png");
}

struct StartupOutcome {
    bool sawUpdateScreen = false;
    bool sawLogin = false;
    bool rootStatesExisted = false;
    QString currentText;
    QString latestText;
    int exitCode = -1;
};

// Runs the real start-up until the gate has decided (the update page or the login page), then
// ends the event loop.
StartupOutcome runStartup()
{
    StartupOutcome out;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *screen = shownAnywhere("updateRequiredScreen")) {
            out.sawUpdateScreen = true;
            if (auto *t = findNamed(screen, "currentVersion"))
                out.currentText = t->property("text").toString();
            if (auto *t = findNamed(screen, "latestVersion"))
                out.latestText = t->property("text").toString();
        } else if (shownAnywhere("loginScreen")) {
            out.sawLogin = true;
        } else {
            return;
        }
        out.rootStatesExisted = AppStates::current() != nullptr;
        poll.stop();
        saveScreenshots();
        QCoreApplication::exit(0);
    });
    poll.start();
    QTimer::singleShot(40000, [] { QCoreApplication::exit(3); });
    out.exitCode = Startup::run(*qGuiApp);
    return out;
}
} // namespace

class UpdateStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application::setIdentity(); // as main does: the version comes from the build
        UpdateService::setCurrentVersionForTesting({});
        UpdateService::setExtraTrustForTesting({});
    }
    void TearDown() override
    {
        CertPinning::resetForTesting();
        AppConfig::resetForTesting();
    }
};

TEST_F(UpdateStartup, TheApplicationVersionIsTheBuildsProjectVersion)
{
    EXPECT_FALSE(AppConfig::applicationVersion().isEmpty());
    EXPECT_EQ(QCoreApplication::applicationVersion(), AppConfig::applicationVersion());
    EXPECT_EQ(runTask(UpdateService::getCurrentVersion()), AppConfig::applicationVersion());
}

TEST_F(UpdateStartup, NewerPublishedVersionShowsTheUpdatePageAndNeverBuildsTheRoot)
{
    BackendProcess::Options o;
    o.updateVersion = bumped(AppConfig::applicationVersion());
    BackendProcess backend(o);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    configureLikeScriptsRun(backend, true);

    const StartupOutcome out = runStartup();
    EXPECT_EQ(out.exitCode, 0);
    ASSERT_TRUE(out.sawUpdateScreen);
    EXPECT_FALSE(out.rootStatesExisted); // none of the four root state objects was created
    EXPECT_EQ(out.currentText, "Mevcut: " + AppConfig::applicationVersion());
    EXPECT_EQ(out.latestText, o.updateVersion);
    EXPECT_EQ(backend.stop(), 0);
}

TEST_F(UpdateStartup, EqualPublishedVersionGoesOnToTheLoginPage)
{
    BackendProcess::Options o;
    o.updateVersion = AppConfig::applicationVersion();
    BackendProcess backend(o);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();
    configureLikeScriptsRun(backend, true);

    const StartupOutcome out = runStartup();
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_FALSE(out.sawUpdateScreen);
    EXPECT_TRUE(out.sawLogin);
    EXPECT_TRUE(out.rootStatesExisted);
    EXPECT_EQ(backend.stop(), 0);
}

// Without the dev setting the update check trusts only the system roots: the same self-signed
// stand-in is refused and the check reports no update.
TEST_F(UpdateStartup, WithoutTheDevTrustTheSelfSignedUpdateSourceIsRefused)
{
    BackendProcess::Options o;
    o.updateVersion = bumped(AppConfig::applicationVersion());
    BackendProcess backend(o);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();

    configureLikeScriptsRun(backend, true);
    const UpdateCheckResult trusted = runTask(UpdateService::checkForUpdate());
    EXPECT_TRUE(trusted.updateRequired);
    EXPECT_EQ(trusted.latestVersion.value_or(QString()), o.updateVersion);

    configureLikeScriptsRun(backend, false);
    const UpdateCheckResult refused = runTask(UpdateService::checkForUpdate());
    EXPECT_FALSE(refused.updateRequired);
    EXPECT_FALSE(refused.latestVersion.has_value());
    EXPECT_EQ(backend.stop(), 0);
}

// The app's TMDB client with the scripts/run settings reaches the backend's TMDB stand-in; a build
// without the setting refuses the same self-signed certificate.
TEST_F(UpdateStartup, TmdbClientReachesTheStandInOnlyWithTheDevTrust)
{
    BackendProcess backend;
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();

    configureLikeScriptsRun(backend, true);
    const Json answer
        = runTask(TmdbApiClient(TmdbSettings::fromAppConfig()).getJson("/search/movie", {{"query", "a"}}));
    EXPECT_TRUE(answer.contains("results"));

    configureLikeScriptsRun(backend, false);
    EXPECT_ANY_THROW(runTask(TmdbApiClient(TmdbSettings::fromAppConfig()).getJson("/search/movie", {{"query", "a"}})));
    EXPECT_EQ(backend.stop(), 0);
}
