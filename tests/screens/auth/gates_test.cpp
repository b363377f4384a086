/*
 * Loads the application's top-level QML pages into a window and checks which page wins: the update
 * page, the login page or the home page. A test first prepares what the page reads at start,
 * either the served version or the stored user, then loads the QML and polls for items by object
 * name. The item and window belong to the fixture and are released before the engine that built
 * them. Tests that loop over cases release both after each pass, so that one pass cannot be
 * mistaken for the next.
 */
#include "utils/clock.h"
#include <QScopeGuard>
#include "app/login_with_shader_warmup.h"
#include "support/qml_scene.h"
#include "screens/auth/login_screen.h"
#include "screens_fixture.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {
class GateTest : public ScreensTest {
protected:
    void TearDown() override
    {
        // The item goes before the window that shows it, and both before the base class destroys
        // the engine that created the item.
        item.reset();
        window.reset();
        ScreensTest::TearDown();
    }
    // Call this before load(), because it sets the address, trusted certificate and running
    // version that the check uses. The running version is 1.0.0, so a body of "v2.0.0" is an
    // update.
    void serveVersion(const QByteArray &body, int status = 200, int delayMs = 0)
    {
        HttpsTestServer::Response r;
        r.status = status;
        r.body = body;
        r.delayMs = delayMs;
        server->setStrict(false);
        server->route("GET", "/updates/version.txt", r);
        env.changeConfig([&](AppConfig::Values &v) {
            v.updateSourceUrl = server->url("/updates");
            v.installerPrefix = "Tesmora-Setup-";
        });
        env.trustForUpdates({server->certificate()});
        env.setCurrentVersion(QStringLiteral("1.0.0"));
    }
    void load(const char *url)
    {
        // A qrc address loads synchronously, so create() can follow at once without waiting for
        // the component to become ready.
        QQmlComponent component(engine.get(), QUrl(QString::fromLatin1(url)));
        QObject *object = component.create();
        ASSERT_TRUE(object) << component.errorString().toStdString();
        item.reset(qobject_cast<QQuickItem *>(object));
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 700);
        // This sets only the visual parent; the fixture's pointer still owns the item.
        item->setParentItem(window->contentItem());
        item->setSize(QSizeF(1000, 700));
        window->show();
    }
    QQuickItem *shown(const QString &name)
    {
        auto *i = qobject_cast<QQuickItem *>(findNamed(window->contentItem(), name));
        // isVisible() also takes the ancestors into account, so an item inside a hidden parent
        // counts as not shown. A missing item and a hidden one both give null.
        return i && i->isVisible() ? i : nullptr;
    }
    bool waitFor(const QString &name, int ms = 5000)
    {
        return waitUntil([&] { return shown(name) != nullptr; }, ms);
    }
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> item;
};
} // namespace

TEST_F(GateTest, NewerVersionShowsTheUpdatePageAndCreatesNoRootStateObject)
{
    // The leading "v" and the line break must both be gone from the text on the page, which reads
    // 2.0.0.
    serveVersion("v2.0.0\n");
    load("qrc:/Tesmora/app/UpdateGate.qml");
    ASSERT_TRUE(waitFor("updateRequiredScreen"));
    // Gives a root created late the chance to appear before its absence is checked.
    settle();
    EXPECT_EQ(AppStates::current(), nullptr);
    EXPECT_EQ(findNamed(window->contentItem(), "myApp"), nullptr);
    auto *latest = findNamed(window->contentItem(), "latestVersion");
    auto *prefix = findNamed(window->contentItem(), "latestVersionPrefix");
    ASSERT_TRUE(latest && prefix);
    // The line is split into two items so that the version can have its own colour; joined, they
    // must read as one text.
    EXPECT_EQ(prefix->property("text").toString() + latest->property("text").toString(), "Yeni: 2.0.0");
    // The published version in the accent colour, the icon in amber.
    EXPECT_EQ(latest->property("color").value<QColor>(), QColor(0xFF6366F1));
    auto *icon = findNamed(window->contentItem(), "updateIcon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->property("color").value<QColor>(), QColor(0xFFF59E0B));
    EXPECT_EQ(icon->property("name").toString(), "system_update");
}

TEST_F(GateTest, FailedOrSlowCheckReachesTheRootWithLazyStateObjectsInOrder)
{
    // The first pass answers 404 at once. The second holds a valid, newer 9.9.9 for 3000 ms, past
    // the 100 ms limit, so reaching the root proves that the check was given up.
    for (int delay : {0, 3000}) {
        serveVersion(delay ? "9.9.9" : "", delay ? 200 : 404, delay);
        env.scaleTime(delay ? 0.01 : 1.0); // the 10 s limit becomes 100 ms
        load("qrc:/Tesmora/app/UpdateGate.qml");
        ASSERT_TRUE(waitFor("loginWithShaderWarmup")) << delay;
        auto *states = AppStates::current();
        ASSERT_TRUE(states);
        EXPECT_EQ(states->registered(),
                  (QStringList {"AuthProvider", "ContentProvider", "DownloadProvider", "WatchlistProvider"}));
        // Registered but not yet created: these two must wait for their first use.
        EXPECT_FALSE(states->isCreated("DownloadProvider"));
        EXPECT_FALSE(states->isCreated("WatchlistProvider"));
        EXPECT_EQ(findNamed(window->contentItem(), "updateRequiredScreen"), nullptr);
        // The page must be gone before the next pass, or its registry and items could satisfy that
        // pass's checks.
        item.reset();
        window.reset();
        settle();
    }
}

TEST_F(GateTest, StoredUserOpensHomeAndGuestOrNoUserOpensLoginUnderTheWarmupLayer)
{
    // A guest is stored like a user but must still see the login page, and unreadable text counts
    // as no user.
    const struct {
        const char *user;
        bool home;
    } cases[] = {
        {kStoredUser, true},
        {R"({"id":"g","username":"Misafir","email":"","avatarUrl":"","favorites":[],"watchlist":[],)"
         R"("watchHistory":[],"createdAt":"2025-03-05T14:07:00.000","isGuest":true})",
         false},
        {nullptr, false},
        {"not json", false},
    };
    for (const auto &c : cases) {
        // Both the store in memory and its file are cleared, so the user of the previous case
        // cannot decide this one. The new user is written before the page loads.
        PreferencesStore::resetForTesting();
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
        if (c.user)
            runTask(prefs().setString("user", QString::fromUtf8(c.user)));
        load("qrc:/Tesmora/app/MyApp.qml");
        ASSERT_TRUE(waitFor(c.home ? "homeScreen" : "loginScreen")) << (c.user ? c.user : "none");
        if (c.home) {
            auto *home = qvariant_cast<QObject *>(shown("homeScreen")->property("pageState"));
            ASSERT_TRUE(home);
            // The name arrives after the page does, hence the wait.
            EXPECT_TRUE(waitUntil([&] { return home->property("shownName").toString() == "ayse"; }, 3000));
        } else {
            EXPECT_TRUE(shown("warmupLayer"));
            EXPECT_TRUE(waitUntil([&] { return !shown("warmupLayer"); }, 3000));
        }
        item.reset();
        window.reset();
        settle();
    }
}

TEST_F(GateTest, ClickOnTheLoginButtonDuringTheWarmupReachesIt)
{
    // A loaded machine can spend the whole 400 ms before the click: the warm-up runs ten times
    // slower here, which changes nothing it does.
    Clock::setTimeScale(10);
    // A failed ASSERT returns early from the test, and the guard restores the scale then too.
    const auto restoreScale = qScopeGuard([] { Clock::setTimeScale(1); });
    load("qrc:/Tesmora/app/MyApp.qml");
    ASSERT_TRUE(waitFor("loginButton"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The login page has replaced the gate's page (the gate's page is gone).
    ASSERT_TRUE(waitUntil([&] { return findNamed(window->contentItem(), "authGate") == nullptr; }, 2000));
    ASSERT_TRUE(shown("warmupLayer")) << "warm-up already over";
    auto *button = shown("loginButton");
    // The click is sent to the window, so the button's own centre has to be converted to scene
    // coordinates.
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    auto *wrapper = findNamed(window->contentItem(), "loginScreen");
    auto *state = qvariant_cast<LoginScreenState *>(wrapper->property("pageState"));
    ASSERT_TRUE(state);
    // The layer is still up after the click, so the click passed through it and did not just come
    // after it. The message for the empty e-mail field shows that the button acted.
    EXPECT_TRUE(shown("warmupLayer"));
    EXPECT_EQ(state->emailError(), "E-posta gerekli");
}
