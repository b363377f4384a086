// The home screen end to end on a real X server against the reference backend: sign in through
// the form, the home rows filled from the sample catalogue with their posters, a row scrolled to
// load its next page, the full-screen button and Escape, the profile tab and sign-out.
#include "config/app_config.h"
#include "support/find_item.h"
#include "support/test_environment.h"
#include "screens/home/desktop_section.h"
#include "services/core/cert_pinning.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/backend_process.h"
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

namespace {


// Posters of the cards that lie inside the window, and how many of them are drawn.
std::pair<int, int> visiblePosters(QQuickWindow *window)
{
    QList<QQuickItem *> posters;
    collectItems(window->contentItem(), QStringLiteral("poster"), posters);
    int inside = 0, ready = 0;
    const QRectF view(QPointF(0, 0), window->size());
    for (QQuickItem *p : posters) {
        if (!p->isVisible())
            continue;
        const QRectF r = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        if (!view.intersects(r) || r.width() < 1)
            continue;
        // Cards of a row clipped away by its list view are not on screen either.
        auto *list = p->parentItem();
        while (list && list->objectName() != QLatin1String("rowList"))
            list = list->parentItem();
        if (list && !list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).intersects(r))
            continue;
        ++inside;
        ready += p->property("status").toInt() == 1;
    }
    return {inside, ready};
}
} // namespace

TEST(HomeEndToEnd, SignInSeeRowsWithPostersLoadMoreFullScreenAndSignOut)
{
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(240000)) << backend.errorString().toStdString();
    TestEnvironment env;
    env.useBackend(backend, [&](AppConfig::Values &v) { v.updateSourceUrl = backend.baseUrl() + "/updates"; });
    env.trustForUpdates({QSslCertificate::fromData(backend.certPem())});
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    env.useFakeKeys();
    env.freshPreferences();
    QDir(NetworkImages::cacheDirectory()).removeRecursively();

    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent component(&engine, QUrl("qrc:/Tesmora/app/UpdateGate.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto window = std::make_unique<QQuickWindow>();
    window->resize(1280, 720);
    root->setParentItem(window->contentItem());
    root->setSize(QSizeF(1280, 720));
    QObject::connect(window.get(), &QQuickWindow::widthChanged, root.get(), [&] { root->setWidth(window->width()); });
    QObject::connect(window.get(), &QQuickWindow::heightChanged, root.get(), [&] { root->setHeight(window->height()); });
    QtWindowManager wm;
    wm.attach(window.get());
    WindowManager::setInstance(&wm);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    auto shown = [&](const char *name) { return findShownItem(window->contentItem(), QString::fromLatin1(name)); };
    auto waitFor = [&](const char *name, int ms = 15000) { return waitUntil([&] { return shown(name) != nullptr; }, ms); };
    auto click = [&](QQuickItem *i) {
        ASSERT_TRUE(i);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    };
    auto type = [&](const char *field, const QString &text) {
        auto *input = qvariant_cast<QQuickItem *>(shown(field)->property("input"));
        ASSERT_TRUE(input);
        click(input);
        for (QChar ch : text)
            QTest::keyClick(window.get(), ch.toLatin1());
    };

    ASSERT_TRUE(waitFor("loginScreen"));
    type("emailField", backend.options().demoEmail);
    type("passwordField", backend.options().demoPassword);
    click(shown("loginButton"));
    ASSERT_TRUE(waitFor("homeScreen"));

    // The rows fill from the sample catalogue, and every card on screen draws its poster.
    auto rowState = [&](int section) {
        auto *row = shown(qPrintable(QStringLiteral("section_%1").arg(section)));
        return row ? qvariant_cast<DesktopSectionState *>(row->property("rowState")) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] {
        auto *movies = rowState(1);
        return rowState(0) && rowState(0)->model()->count() == 10 && movies && movies->model()->count() == 20;
    }, 20000));
    ASSERT_TRUE(waitUntil([&] {
        const auto [inside, ready] = visiblePosters(window.get());
        return inside >= 4 && ready == inside;
    }, 20000)) << visiblePosters(window.get()).first << " " << visiblePosters(window.get()).second;
    const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        spinFor(300);
        window->grabWindow().save(shots + "/home.png");
    }

    // The movies row scrolled to its end asks for the next page (the catalogue has 25 movies).
    auto *movies = rowState(1);
    auto *list = qvariant_cast<QQuickItem *>(shown("section_1")->property("list"));
    // Scroll the page down so that the movies row is on screen.
    shown("homeList")->setProperty("contentY", 420);
    spinFor(100);
    for (int i = 0; i < 30 && movies->model()->count() == 20; ++i) {
        click(findShownItem(shown("section_1"), "rightArrow"));
        spinFor(350);
    }
    EXPECT_TRUE(waitUntil([&] { return movies->model()->count() == 25; }, 10000)) << movies->model()->count();
    EXPECT_GT(list->property("contentX").toDouble(), 0);

    // Full screen from the sidebar, then Escape leaves it.
    auto *fullScreen = shown("fullScreenButton");
    click(fullScreen);
    EXPECT_TRUE(waitUntil([&] { return window->windowStates().testFlag(Qt::WindowFullScreen); }, 5000));
    auto *home = qvariant_cast<QObject *>(shown("homeScreen")->property("pageState"));
    EXPECT_TRUE(waitUntil([&] { return home->property("fullScreenLabel").toString() == "Tam Ekrandan Çık"; }, 3000));
    spinFor(300);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !window->windowStates().testFlag(Qt::WindowFullScreen); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return home->property("fullScreenLabel").toString() == "Tam Ekran"; }, 3000));

    // The profile tab shows the account; sign-out leaves the login page alone.
    click(shown("navItem_4"));
    ASSERT_TRUE(waitFor("profileTab"));
    EXPECT_EQ(shown("email")->property("text").toString(), backend.options().demoEmail);
    click(shown("logoutButton"));
    ASSERT_TRUE(waitFor("loginScreen"));

    WindowManager::setInstance(nullptr);
    root.reset();
    window.reset();
    spinFor(20);
    env.restore();
    EXPECT_EQ(backend.stop(), 0);
}
