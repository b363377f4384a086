// The home screen end to end on a real X server against the reference backend: sign in through
// the form, the home rows filled from the sample catalogue with their posters, a row scrolled to
// load its next page, the full-screen button and Escape, the profile tab and sign-out.
#include "config/app_config.h"
#include "screens/home/desktop_section.h"
#include "screens/home/home_screen.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/frames.h"
#include "support/gate_window.h"
#include "support/test_environment.h"
#include "toolkit/network_images.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

TEST(HomeEndToEnd, SignInSeeRowsWithPostersLoadMoreFullScreenAndSignOut)
{
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(240000)) << backend.errorString().toStdString();
    TestEnvironment env;
    env.useBackendWithStandIns(backend);
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    env.useFakeKeys();
    env.freshPreferences();
    QDir(NetworkImages::cacheDirectory()).removeRecursively();

    auto app = std::make_unique<GateWindow>();
    QQuickWindow *window = app->window.get();
    auto shown = [&](const char *name) { return app->shown(QString::fromLatin1(name)); };
    auto waitFor = [&](const char *name, int ms = 15000) { return app->waitFor(QString::fromLatin1(name), ms); };
    auto click = [&](QQuickItem *i) {
        ASSERT_TRUE(i);
        app->click(i);
    };

    ASSERT_TRUE(waitFor("loginScreen"));
    ASSERT_TRUE(app->signIn(backend.options().demoEmail, backend.options().demoPassword));

    // The rows fill from the sample catalogue, and every card on screen draws its poster.
    auto rowState = [&](int section) {
        auto *row = shown(qPrintable(QStringLiteral("section_%1").arg(section)));
        return row ? qvariant_cast<DesktopSectionState *>(row->property("rowState")) : nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *movies = rowState(1);
            return rowState(0) && rowState(0)->model()->count() == 10 && movies && movies->model()->count() == 20;
        },
        20000));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto [inside, ready] = postersOnScreen(window);
            return inside >= 4 && ready == inside;
        },
        20000))
        << postersOnScreen(window).first << " " << postersOnScreen(window).second;
    const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        waitForFrame(*window);
        window->grabWindow().save(shots + "/home.png");
    }

    // The movies row scrolled to its end asks for the next page (the catalogue has 25 movies).
    auto *movies = rowState(1);
    auto *list = qvariant_cast<QQuickItem *>(shown("section_1")->property("list"));
    // Scroll the page down so that the movies row is on screen.
    shown("homeList")->setProperty("contentY", 420);
    QQuickItem *arrow = findShownItem(shown("section_1"), "rightArrow");
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QPointF c = arrow->mapToScene(QPointF(arrow->width() / 2, arrow->height() / 2));
            return QRectF(QPointF(0, 0), window->size()).contains(c);
        },
        5000));
    for (int i = 0; i < 30 && movies->model()->count() == 20; ++i) {
        // Each click animates the row to the place it aims at; the next one goes from there.
        const double to = list->property("originX").toDouble() + movies->scrollTarget(false);
        click(arrow);
        waitUntil(
            [&] {
                return std::abs(list->property("contentX").toDouble() - to) < 0.5 || movies->model()->count() != 20;
            },
            3000);
    }
    EXPECT_TRUE(waitUntil([&] { return movies->model()->count() == 25; }, 10000)) << movies->model()->count();
    EXPECT_GT(list->property("contentX").toDouble(), 0);

    // Full screen from the sidebar, then Escape leaves it.
    auto *fullScreen = shown("fullScreenButton");
    click(fullScreen);
    EXPECT_TRUE(waitUntil([&] { return window->windowStates().testFlag(Qt::WindowFullScreen); }, 5000));
    auto *home = qobject_cast<HomeScreenState *>(qvariant_cast<QObject *>(shown("homeScreen")->property("pageState")));
    ASSERT_TRUE(home);
    EXPECT_TRUE(waitUntil([&] { return home->property("fullScreenLabel").toString() == "Tam Ekrandan Çık"; }, 3000));
    // The page takes Escape once its full-screen switch has ended.
    EXPECT_TRUE(waitUntil([&] { return !home->isTogglingFullScreen(); }, 3000));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !window->windowStates().testFlag(Qt::WindowFullScreen); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return home->property("fullScreenLabel").toString() == "Tam Ekran"; }, 3000));

    // The profile tab shows the account; sign-out leaves the login page alone.
    click(shown("navItem_4"));
    ASSERT_TRUE(waitFor("profileTab"));
    EXPECT_EQ(shown("email")->property("text").toString(), backend.options().demoEmail);
    click(shown("logoutButton"));
    ASSERT_TRUE(waitFor("loginScreen"));

    app.reset();
    env.restore();
    EXPECT_EQ(backend.stop(), 0);
}
