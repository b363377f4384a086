// The home shell: the full-screen toggle against the recording window manager, Escape, window
// events, tabs, the profile tab's rules and links, sign-out, and the downloads tab's delete question
// against a click on the sidebar.
#include "home_fixture.h"

#include "screens/auth/auth_pages.h"
#include "screens/routes.h"
#include "models/download_item.h"
#include "screens/video_player/video_player_screen.h"
#include "support/find_item.h"
#include "support/frames.h"
#include "toolkit/key_handlers.h"
#include "toolkit/known_folders.h"
#include "toolkit/url_opener.h"

#include <QKeyEvent>
#include <QTemporaryDir>

namespace {
// Adds two helpers for tests that drive the state's methods directly and read the window manager's
// call log. Tests that need real clicks use showHome() instead.
class ShellTest : public HomeTest {
protected:
    // A home state on its own page, without a view.
    HomeScreenState *pushState()
    {
        makeRoot();
        auto *state = new HomeScreenState;
        nav->push(Route::named("home", state));
        EXPECT_TRUE(waitUntil([&] { return state->started(); }, 5000));
        // The start step asks the window manager too; clearing the log here lets a test compare
        // only the calls it causes itself.
        wm.clearLog();
        return state;
    }
    // The toggling flag must be up as soon as toggleFullScreen() returns, before the event loop
    // runs again. The remaining steps are then waited for, so the state has settled when this
    // returns.
    void toggleAndWait(HomeScreenState *state)
    {
        state->toggleFullScreen();
        EXPECT_TRUE(state->isTogglingFullScreen());
        EXPECT_TRUE(waitUntil([&] { return !state->isTogglingFullScreen(); }, 5000));
    }
};

// Seen by a handler added after the home screen's: Escape presses nobody handled before it.
struct KeyRecorder {
    int unhandled = 0;
    // Returning false lets the key go on, so the recorder counts without changing what happens to
    // a key. Only presses count; a release passes through unnoticed.
    int id = KeyHandlers::add([this](const QKeyEvent &e) {
        if (e.type() == QEvent::KeyPress)
            ++unhandled;
        return false;
    });
    // The handler captures this object, so it must be removed before the recorder goes out of
    // scope.
    ~KeyRecorder() { KeyHandlers::remove(id); }
};

// sendEvent() delivers at once, so the key handlers have run by the time this returns and a test
// can check the count on the next line.
void send(QWindow &w, QEvent::Type type, int key, bool autoRepeat = false)
{
    QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(&w, &e);
}
} // namespace

// Runs the toggle from a table of window states and compares the whole call log, order included.
// Entering full screen first clears what stands in the way: minimised, then maximised, then
// hidden. Leaving goes straight to setFullScreen(false). Both ways end by asking isFullScreen
// again, and that answer becomes the state's flag.
TEST_F(ShellTest, FullScreenToggleStepsWaitsAndFailures)
{
    struct Case {
        const char *name;
        bool minimized, maximized, visible, fullScreen;
        const char *failing;
        QStringList calls;
        bool result;
        const char *waitAfter; // the call followed by its wait ...
        const char *next;      // ... before this one
        int waitMs;
    };
    const Case cases[] = {
        {"normal",
         false,
         false,
         true,
         false,
         "",
         {"isFullScreen", "isMinimized", "isMaximized", "isVisible", "setFullScreen(true)", "isFullScreen"},
         true,
         "setFullScreen(true)",
         "isFullScreen",
         50},
        {"minimised",
         true,
         false,
         true,
         false,
         "",
         {"isFullScreen", "isMinimized", "restore", "isMaximized", "isVisible", "setFullScreen(true)", "isFullScreen"},
         true,
         "restore",
         "isMaximized",
         80},
        {"maximised",
         false,
         true,
         true,
         false,
         "",
         {"isFullScreen", "isMinimized", "isMaximized", "unmaximize", "isVisible", "setFullScreen(true)",
          "isFullScreen"},
         true,
         "unmaximize",
         "isVisible",
         60},
        {"hidden",
         false,
         false,
         false,
         false,
         "",
         {"isFullScreen", "isMinimized", "isMaximized", "isVisible", "show", "focus", "setFullScreen(true)",
          "isFullScreen"},
         true,
         "focus",
         "setFullScreen",
         80},
        {"leave",
         false,
         false,
         true,
         true,
         "",
         {"isFullScreen", "setFullScreen(false)", "isFullScreen"},
         false,
         "setFullScreen(false)",
         "isFullScreen",
         50},
        // Unknown state counts as not in full screen; a failed last question shows the target.
        {"question fails",
         false,
         false,
         true,
         false,
         "isFullScreen",
         {"isFullScreen", "isMinimized", "isMaximized", "isVisible", "setFullScreen(true)", "isFullScreen"},
         true,
         nullptr,
         nullptr,
         0},
        // A failing sub-step skips its own rest and wait only.
        {"unmaximise fails",
         false,
         true,
         true,
         false,
         "unmaximize",
         {"isFullScreen", "isMinimized", "isMaximized", "unmaximize", "isVisible", "setFullScreen(true)",
          "isFullScreen"},
         true,
         nullptr,
         nullptr,
         0},
    };
    auto *state = pushState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the window's state by hand, so it does not depend on where the case
        // before left the window.
        wm.minimizedState = c.minimized;
        wm.maximizedState = c.maximized;
        wm.visible = c.visible;
        wm.fullScreen = c.fullScreen;
        wm.failing.clear();
        // An empty name means that no call fails in this case.
        if (*c.failing)
            wm.failOn(QString::fromLatin1(c.failing));
        // Cleared after the setup and right before the click, so the log holds this toggle's calls
        // alone.
        wm.clearLog();
        Stopwatch clicked;
        toggleAndWait(state);
        EXPECT_GE(clicked.elapsedMs(), 260); // the flag is held at least 260 ms from the click
        EXPECT_EQ(wm.calls, c.calls);
        EXPECT_EQ(state->isFullScreen(), c.result);
        // The gap between two logged calls shows the wait, with some slack: a 50 ms wait passes
        // from 46.5 ms, an 80 ms wait from 75 ms. The cases with a failing call name no pair and
        // skip this.
        if (c.waitAfter) {
            // Qt timers may fire up to 5 % early.
            EXPECT_GE(wm.gap(QString::fromLatin1(c.waitAfter), QString::fromLatin1(c.next)), c.waitMs * 0.95 - 1);
        }
        // Keep the full-screen flag in line for the next case.
        wm.failing.clear();
    }
}

// Covers two ways a running toggle meets something else: a second click, which must not start
// another run, and the removal of its page, after which it must make no further calls.
TEST_F(ShellTest, SecondClickWhileTogglingIsIgnoredAndRemovalEndsTheToggle)
{
    auto *state = pushState();
    state->toggleFullScreen();
    ASSERT_TRUE(waitUntil([&] { return !wm.calls.isEmpty(); }, 5000)); // the toggle is under way
    state->toggleFullScreen();                                         // ignored
    ASSERT_TRUE(waitUntil([&] { return !state->isTogglingFullScreen(); }, 5000));
    // One call for two clicks: a second run would have added its own setFullScreen call to the
    // log.
    EXPECT_EQ(wm.calls.count("setFullScreen(true)"), 1);

    // The screen leaves while the toggle waits for the window: nothing more is asked of it.
    wm.clearLog();
    wm.fullScreen = false;
    OneShot visibleAnswer;
    // Holds back the answer to isVisible until fire() is called, which stops the toggle at a known
    // step while the page is taken away.
    wm.holds["isVisible"] = &visibleAnswer;
    // Becomes null when the state is destroyed, which proves that the waiting toggle does not keep
    // the removed page alive.
    QPointer<HomeScreenState> guard(state);
    state->toggleFullScreen();
    // The question before it has been answered: the toggle now waits on isVisible.
    ASSERT_TRUE(waitUntil([&] { return wm.calls.contains("isMaximized"); }, 5000));
    nav->pushAndRemoveUntil(Route::named("login"), &Navigator::removeAll);
    settle(); // the page is gone
    EXPECT_TRUE(guard.isNull());
    // The answer arrives when the state no longer exists. The toggle must notice this and stop
    // instead of carrying on with a destroyed object.
    visibleAnswer.fire();
    ASSERT_TRUE(waitUntil([&] { return wm.calls.contains("isVisible"); }, 5000));
    settle();
    // The hold points at a local of this test, so it is taken out before that local goes away.
    wm.holds.clear();
    EXPECT_FALSE(wm.calls.contains("setFullScreen(false)"));
    // With isVisible as the last entry, none of the later steps ran: no show, no focus and no
    // setFullScreen(true).
    EXPECT_EQ(wm.calls.last(), "isVisible");
}

// Follows one running count through the test: 1 after Escape outside full screen, 3 after the
// auto-repeat and F, still 3 when Escape is consumed, and 4 when the player page is on top.
TEST_F(ShellTest, EscapeLeavesFullScreenOnlyWhileInItEvenUnderOtherPages)
{
    auto *state = pushState();
    QQuickWindow window; // any window of the process
    // Made after the home state has started, so its handler comes after the home screen's and sees
    // only what that one let through.
    KeyRecorder recorder;

    // Not in full screen: not handled.
    send(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(recorder.unhandled, 1);

    // A window event keeps the flag in line (the player could have switched).
    runTask(wm.setFullScreen(true));
    EXPECT_TRUE(state->isFullScreen());
    wm.clearLog();
    send(window, QEvent::KeyPress, Qt::Key_Escape, /*autoRepeat*/ true);
    send(window, QEvent::KeyRelease, Qt::Key_Escape);
    send(window, QEvent::KeyPress, Qt::Key_F);
    EXPECT_EQ(recorder.unhandled, 3); // the repeat and F went on; the release is no press
    settle();
    // Neither the repeated Escape nor the release may touch the window, even though the state is
    // in full screen.
    EXPECT_TRUE(wm.calls.isEmpty());

    // A detail page on top: Escape is still handled, and consumed.
    nav->push(Routes::search());
    send(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(recorder.unhandled, 3);
    ASSERT_TRUE(waitUntil([&] { return !state->isFullScreen(); }, 2000));
    // Escape makes a single call, without the isFullScreen question a toggle opens and closes
    // with, and the toggling flag stays down.
    EXPECT_EQ(wm.calls, QStringList {"setFullScreen(false)"});
    EXPECT_FALSE(state->isTogglingFullScreen());

    // The player page on top answers Escape itself: the key goes on to it.
    runTask(wm.setFullScreen(true));
    ASSERT_TRUE(state->isFullScreen());
    wm.clearLog();
    nav->push(Route::named("player", new VideoPlayerScreenState(VideoPlayerArgs {})));
    send(window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(recorder.unhandled, 4);
    settle();
    EXPECT_TRUE(wm.calls.isEmpty());
    // The key went past the home screen, so the window is still in full screen and the flag still
    // agrees with it.
    EXPECT_TRUE(state->isFullScreen());
    nav->pop();

    // The other way round through the window event.
    runTask(wm.setFullScreen(true));
    EXPECT_TRUE(state->isFullScreen());
    runTask(wm.setFullScreen(false));
    EXPECT_FALSE(state->isFullScreen());
}

TEST_F(ShellTest, StartStepAsksTheWindowAndAFailedQuestionLeavesNotFullScreen)
{
    // Set before the state is pushed, because the start step reads it once while the page comes
    // up.
    wm.fullScreen = true;
    auto *state = pushState();
    EXPECT_TRUE(state->isFullScreen());
    EXPECT_TRUE(AppStates::current()->isCreated("ContentProvider")); // _loadData started

    // The window itself is still in full screen here. The second state must end its start step
    // with the flag down because its question failed, not because of the answer.
    wm.failOn("isFullScreen");
    auto *second = new HomeScreenState;
    nav->push(Route::named("home2", second));
    ASSERT_TRUE(waitUntil([&] { return second->started(); }, 5000));
    EXPECT_FALSE(second->isFullScreen());
}

// Checks the static rules without building a page, mostly at the values where a result changes.
TEST_F(ShellTest, PureRulesOfTheShellAndTheProfileTab)
{
    // Index 0 is the home tab; an index that belongs to no tab, below or above the range, falls
    // back to it.
    for (int i : {-1, 0, 5, 99})
        EXPECT_EQ(HomeScreenState::pageKindFor(i), "home") << i;
    EXPECT_EQ(HomeScreenState::pageKindFor(1), "discover");
    EXPECT_EQ(HomeScreenState::pageKindFor(2), "watchlist");
    EXPECT_EQ(HomeScreenState::pageKindFor(3), "downloads");
    EXPECT_EQ(HomeScreenState::pageKindFor(4), "profile");

    // Each band includes its lower edge: 1200 belongs to the widest band and 1199 to the middle
    // one, 800 to the middle one and 799 to the narrowest.
    const struct {
        double width;
        int height, icon, text, sides;
    } bands[] = {{1400, 48, 20, 14, 36},
                 {1200, 48, 20, 14, 36},
                 {1199, 42, 18, 13, 20},
                 {800, 42, 18, 13, 20},
                 {799, 38, 18, 13, 20}};
    for (const auto &b : bands) {
        const QVariantMap m = HomeScreenState::pillBand(b.width);
        EXPECT_EQ(m["height"].toInt(), b.height) << b.width;
        EXPECT_EQ(m["iconSize"].toInt(), b.icon) << b.width;
        EXPECT_EQ(m["textSize"].toInt(), b.text) << b.width;
        EXPECT_EQ(m["paddingSides"].toInt(), b.sides) << b.width;
    }

    // The initial is the first visible character in upper case: an emoji stays whole although it
    // takes two UTF-16 units, and a combining accent is dropped. Both the dotted and the dotless i
    // give a plain I, and an empty name gives a question mark.
    const struct {
        QString name, initial;
    } initials[] = {{"ayse", "A"},
                    {"", "?"},
                    {"ışık", "I"},
                    {"irem", "I"},
                    {QString::fromUtf8("😀 x"), QString::fromUtf8("😀")},
                    {QString::fromUtf8("e\u0301mre"), "E"}};
    for (const auto &c : initials)
        EXPECT_EQ(HomeScreenState::initialOf(c.name), c.initial) << c.name.toStdString();
    EXPECT_EQ(HomeScreenState::shownNameOf(std::nullopt), "Kullanıcı");
    EXPECT_EQ(HomeScreenState::initialOf(HomeScreenState::shownNameOf(std::nullopt)), "K");
    EXPECT_EQ(HomeScreenState::shownEmailOf(std::nullopt), "");
    EXPECT_FALSE(HomeScreenState::isWideProfile(899));
    EXPECT_TRUE(HomeScreenState::isWideProfile(900));
    EXPECT_EQ(HomeScreenState::mailLink(), "mailto:destek@tesmora.app?subject=Tesmora%20Hata%20Bildirimi");

    // The order matters: openSetting() takes a row's index, so moving a row changes which page a
    // number opens.
    const QVariantList rows = HomeScreenState::settingRows();
    ASSERT_EQ(rows.size(), 3);
    const char *expected[][3] = {{"Cihazlar", "Hesabın açık olduğu cihazlar (en fazla 3)", "devices"},
                                 {"Oynatıcı Tercihleri", "Varsayılan dil, altyazı ve ses", "playerPreferences"},
                                 {"Hakkında", "Tesmora v1.0", "about"}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap r = rows[i].toMap();
        EXPECT_EQ(r["title"].toString(), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(r["subtitle"].toString(), QString::fromUtf8(expected[i][1]));
        EXPECT_EQ(r["target"].toString(), QString::fromUtf8(expected[i][2]));
    }
}

TEST_F(ShellTest, SettingsRowsAndAboutLinks)
{
    auto *state = pushState();
    state->openSetting(0);
    EXPECT_EQ(topName(), "devices");
    nav->pop();
    state->openSetting(1);
    EXPECT_EQ(topName(), "playerPreferences");
    nav->pop();
    settle();
    state->openSetting(2);
    EXPECT_TRUE(state->aboutDialogOpen());
    // The third row opens a dialog over the home page, so the navigator's top page stays the same.
    EXPECT_EQ(topName(), "home");

    QStringList opened;
    // Stands in for the system's opener, so no browser or mail program starts. It writes to a
    // local list and is therefore reset before the test ends.
    UrlOpener::setOverride([&](const QUrl &u) {
        // The fully encoded form keeps %20 in the subject as it is, so the text can be compared
        // with the link letter by letter.
        opened << u.toString(QUrl::FullyEncoded);
        return true;
    });
    state->openMail();
    state->openWebSite();
    state->launchUrl("javascript:alert(1)"); // nothing can open it: ignored
    waitUntil([&] { return opened.size() >= 2; });
    // Gives a third link time to arrive after the two expected ones, so the comparison below would
    // show it.
    settle();
    UrlOpener::setOverride({});
    EXPECT_EQ(opened,
              (QStringList {"mailto:destek@tesmora.app?subject=Tesmora%20Hata%20Bildirimi", "https://tesmora.app"}));
    EXPECT_TRUE(state->aboutDialogOpen()); // links leave the dialog open
    state->closeAboutDialog();
    EXPECT_FALSE(state->aboutDialogOpen());
}

TEST_F(ShellTest, TabsAreMadeAnewOnEverySwitchAndLogoutLeavesOnlyTheLoginPage)
{
    // The stored user and the token are put in place before makeRoot(), so the app comes up with a
    // signed-in user whose name the profile tab can show.
    runTask(prefs().setString("user", kStoredUser));
    keys->values = {{"tsm_jwt", "tok"}};
    // An unreachable backend logout: slow, then a failure; the login page opens all the same.
    server->route("POST", "/logout", answer(500, "{}", 300));
    serveCatalogue();
    makeRoot();
    auto *state = showHome();
    auto *tabPage = item("tabPage");
    ASSERT_TRUE(tabPage);
    // Reads the property afresh on each call, since a tab switch replaces the item behind it.
    auto page = [&] { return qvariant_cast<QQuickItem *>(tabPage->property("item")); };
    EXPECT_EQ(page()->objectName(), "homeTab");

    click(item("navItem_1"));
    QPointer<QQuickItem> discover = page();
    ASSERT_TRUE(discover);
    EXPECT_EQ(discover->objectName(), "discoverScreen");
    click(item("navItem_1")); // the selected tab again: the same page
    EXPECT_EQ(page(), discover.data());
    click(item("navItem_2"));
    // Lets the old tab's deferred deletion run; the check after it relies on the pointer having
    // been cleared.
    settle();
    EXPECT_TRUE(discover.isNull());
    click(item("navItem_1"));
    EXPECT_NE(page(), discover.data());
    // No tab has index 7, so the home tab is shown, by the same fallback that pageKindFor() has.
    state->onItemTapped(7);
    EXPECT_EQ(page()->objectName(), "homeTab");

    click(item("navItem_4"));
    auto *profile = page();
    ASSERT_EQ(profile->objectName(), "profileTab");
    EXPECT_EQ(qobject_cast<QQuickItem *>(findNamed(profile, "username"))->property("text").toString(), "ayse");
    EXPECT_EQ(qobject_cast<QQuickItem *>(findNamed(profile, "profileInitial"))->property("text").toString(), "A");

    click(qobject_cast<QQuickItem *>(findNamed(profile, "logoutButton")));
    // Depth 1 shows that the home page was removed from below the login page, so there is nothing
    // to go back to.
    ASSERT_TRUE(waitUntil([&] { return topName() == "login" && nav->depth() == 1; }, 5000));
    EXPECT_EQ(requestsTo("/logout"), 1);
    // The local session ends even though the backend answered the logout with a 500.
    EXPECT_FALSE(auth()->user().has_value());
}

// Opens the downloads tab with one finished file, asks to delete it, and clicks the sidebar while
// the question is open. The click must only dismiss the question, leaving tab, record and file as
// they were.
TEST_F(ShellTest, TheDeleteQuestionHoldsTheWholeWindowSoTheSidebarCannotDropIt)
{
    // One finished download in this test's list file.
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    KnownFolders::setOverride(KnownFolders::Folder::Documents, [path = documents.path()] { return path; });
    // Registered at once, so the folder override is undone even when an ASSERT ends the test
    // early.
    env.onRestore([] { KnownFolders::setOverride(KnownFolders::Folder::Documents, {}); });
    const QString file = documents.path() + "/film.mp4";
    QFile media(file);
    ASSERT_TRUE(media.open(QIODevice::WriteOnly) && media.write(QByteArray(100, 'x')) == 100);
    media.close();
    const IsoDateTime now {QDateTime::currentDateTime(), 0};
    // The sizes in the record match the 100 bytes written above, so the entry describes a complete
    // file that is really on disk.
    const DownloadItem done("movie_1", "Film", "http://127.0.0.1:9/film.mp4", "", "movie", std::nullopt, std::nullopt,
                            file, 100, now, 100, DownloadStatus::completed, 0, now);
    QFile list(documents.path() + "/downloads.json");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Written before the app is built, in the record's own JSON form, so the downloads tab finds
    // the entry when it loads its list.
    list.write(QByteArray::fromStdString(Json::array({done.toJson()}).dump()));
    list.close();

    runTask(prefs().setString("user", kStoredUser));
    serveCatalogue();
    makeRoot();
    showHome();
    auto *tabPage = item("tabPage");
    ASSERT_TRUE(tabPage);
    auto page = [&] { return qvariant_cast<QQuickItem *>(tabPage->property("item")); };
    click(item("navItem_3"));
    ASSERT_TRUE(waitUntil([&] { return findShownItem(window->contentItem(), "action_delete") != nullptr; }, 5000));
    // click() aims at the item's current place in the scene, so a frame is awaited first to have
    // the new items laid out.
    ASSERT_TRUE(waitForFrame(*window));
    click(findShownItem(window->contentItem(), "action_delete"));
    ASSERT_TRUE(waitUntil([&] { return findShownItem(window->contentItem(), "confirmOk") != nullptr; }, 3000));
    ASSERT_TRUE(waitForFrame(*window));

    // The dim lies over the whole window, the sidebar included.
    QQuickItem *sidebarEntry = item("navItem_0");
    const QPointF entry = sidebarEntry->mapToScene(QPointF(sidebarEntry->width() / 2, sidebarEntry->height() / 2));
    // Finds what is really drawn at the middle of the sidebar entry. Neither the entry nor one of
    // its children may be on top there.
    QQuickItem *drawn = drawnAt(window->contentItem(), entry);
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn == sidebarEntry || sidebarEntry->isAncestorOf(drawn)) << "the sidebar is drawn over the dim";
    // In scene coordinates the dim has to contain the whole window, from 0,0 to 1280 x 720, not
    // just the area of the tab page.
    const QRectF dim = drawn->mapRectToScene(QRectF(0, 0, drawn->width(), drawn->height()));
    EXPECT_TRUE(dim.contains(QRectF(QPointF(0, 0), window->size())))
        << "the dim covers only " << dim.width() << "x" << dim.height() << " at " << dim.x() << "," << dim.y();

    // A click on the sidebar answers the question as "İptal" does: the page, the record and its file
    // stay.
    click(sidebarEntry);
    EXPECT_TRUE(waitUntil([&] { return !findShownItem(window->contentItem(), "confirmOk"); }, 3000));
    settle();
    // A page must still be there before its name is read; a tab switch would have replaced
    // downloadsScreen with homeTab.
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->objectName().toStdString(), "downloadsScreen");
    EXPECT_TRUE(findShownItem(window->contentItem(), "action_delete"));
    EXPECT_TRUE(QFile::exists(file));
}
