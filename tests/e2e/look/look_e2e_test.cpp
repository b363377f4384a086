// What the pages look like, in the real program against the reference backend: every page and
// sheet the user can reach (through the real route table, from the real start-up) is checked for
// text its font cannot draw, and the rounded pictures for corners that stick out of their frames.
// With TESMORA_SCREENSHOT_DIR set, each page is also saved as a picture (TESMORA_WINDOW_SIZE, e.g.
// "800x600", sets the window's size; 1280 x 720 otherwise).
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/detail/detail_page_state.h"
#include "screens/home/home_screen.h"
#include "screens/routes.h"
#include "screens/search/search_screen.h"
#include "screens/settings/devices_screen.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/file_host.h"
#include "support/test_environment.h"
#include "theme/app_theme.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iostream>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The meta-object chain is walked from the item's own class up to its bases, so a text type
// defined in QML on top of Text, TextInput or TextEdit is recognised by its base's name. The names
// are compared as strings because these C++ classes are not part of Qt's public headers.
bool isTextItem(const QObject *o)
{
    for (const QMetaObject *m = o->metaObject(); m; m = m->superClass()) {
        const char *n = m->className();
        if (!qstrcmp(n, "QQuickText") || !qstrcmp(n, "QQuickTextInput") || !qstrcmp(n, "QQuickTextEdit"))
            return true;
    }
    return false;
}

// Pictograms (arrows, shapes, dingbats, emoji) belong to the icon set; written as characters of
// a text font they draw as whatever that font happens to have, or as a box.
bool isPictogram(char32_t cp)
{
    // The ranges are inclusive. The arrow U+2192 falls in the first one and counts as a pictogram,
    // while the bullet U+2022, which the downloads page uses as a separator, lies below it and
    // passes as ordinary text.
    return (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2300 && cp <= 0x23FF) || (cp >= 0x25A0 && cp <= 0x27BF)
           || (cp >= 0x2900 && cp <= 0x297F) || (cp >= 0x2B00 && cp <= 0x2BFF) || (cp >= 0x1F000 && cp <= 0x1FAFF);
}

// Every character of a visible text item that the item's own font has no glyph for, or that is a
// pictogram outside the icon font, as "page: text [U+XXXX] in <family> (object)".
void glyphFaults(QQuickItem *item, const QString &page, QStringList &out)
{
    // Returning here skips the children too: nothing below a hidden or fully transparent item is
    // drawn. That is why it is enough to test each item's own opacity and not the product of its
    // ancestors'.
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    if (isTextItem(item)) {
        QString text = item->property("text").toString();
        const int format = item->property("textFormat").toInt();
        // Tags are markup and are not drawn, so "<b>Ad</b>" is checked as "Ad". An item without a
        // textFormat property, such as a text input, gives an invalid value that converts to 0, so
        // its text is kept as typed.
        if (format != 0 /* PlainText */ && text.contains(QLatin1Char('<')))
            text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        const QFont font = item->property("font").value<QFont>();
        const QFontMetricsF metrics(font);
        // QFontInfo gives the family that was actually matched, not the one asked for. An item
        // that asked for the icon font but got another one is therefore judged by the rules for
        // ordinary text.
        const bool iconFont = QFontInfo(font).family() == AppTheme::iconFontFamily();
        // The metrics answer for the font with its fallbacks; an icon must be in the icon font
        // itself (a fallback draws some other shape), and "\uFFFD" is never meant to be drawn.
        const QRawFont ownFont = iconFont ? QRawFont::fromFont(font) : QRawFont();
        // The text is read as whole code points, so a character outside the basic plane, such as
        // U+1F600, is looked up once and not as two surrogate halves that no font has.
        for (char32_t cp : text.toUcs4()) {
            // These are line breaks, tabs and the soft hyphen: they steer the layout and need no
            // glyph, so a font without them is not at fault.
            if (cp == U'\n' || cp == U'\t' || cp == U'\r' || cp == 0x2028 || cp == 0x00AD)
                continue;
            // Four cases are faults: the replacement character, a character that neither the font
            // nor its fallbacks have, an icon that only a fallback could draw, and a pictogram in
            // a text font. An arrow U+2192 in a text font is reported even when that font has a
            // glyph for it.
            if (cp == 0xFFFD || !metrics.inFontUcs4(cp) || (iconFont && !ownFont.supportsCharacter(cp))
                || (!iconFont && isPictogram(cp))) {
                // The code point is written in hexadecimal, padded to four digits: ğ (0x11F)
                // appears as U+011f. The text is cut to 40 characters to keep the report readable.
                out << QStringLiteral("%1: \"%2\" [U+%3] in %4 (%5 %6)")
                           .arg(page, text.left(40))
                           .arg(uint(cp), 4, 16, QLatin1Char('0'))
                           .arg(QFontInfo(font).family(), QString::fromLatin1(item->metaObject()->className()),
                                item->objectName());
                // One report per text item is enough to find it, so the count the test prints is
                // of items and not of characters. An item seen on several pages is reported once
                // for each look.
                break;
            }
        }
    }
    for (QQuickItem *c : item->childItems())
        glyphFaults(c, page, out);
}

// The sources of the pictures in the window that are still loading.
QStringList picturesLoading(QQuickItem *root)
{
    QStringList out;
    // A work list replaces recursion here: items are taken from its end and their children added.
    // Only pictures with the loading status are collected; one that failed, or that has no source
    // yet, is left out, so an empty result means that nothing is pending, not that each picture
    // has arrived.
    QList<QQuickItem *> todo {root};
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeLast();
        // A picture waiting to load is hidden by its own frame, so hidden items are looked into too.
        if (i->inherits("QQuickImageBase") && i->property("status").toInt() == 2 /* Image.Loading */)
            out << i->property("source").toString();
        todo += i->childItems();
    }
    return out;
}

// The sum of the differences of red, green and blue, from 0 (same colour) to 765 (black against
// white); alpha is ignored. For example, #202020 and #303030 are 3 x 16 = 48 apart: too far to
// count as the same in the corner checks (below 40), too near to count as different (above 60).
int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The result can be null before the program has built its navigator, which topState() allows for.
// The scenario uses it directly only after the login or home page has been seen.
Navigator *rootNavigator()
{
    return tesmoraNavigatorKey().currentState();
}

// Gives the state of the page on top of the navigator, or null when there is no navigator, no
// page, or a page whose state is of another type. This makes it a test as well: a null result for
// VideoPlayerScreenState means that the player is not the top page.
template<typename T> T *topState()
{
    Navigator *nav = rootNavigator();
    return nav && nav->current() ? qobject_cast<T *>(nav->current()->pageState()) : nullptr;
}

// One tour through the program. The test fills in the fields, run() goes from page to page and
// calls look() on each, and the test reads the collected results once the program has ended. The
// methods that wait are coroutines, so the program's event loop keeps running between steps.
// GoogleTest's ASSERT macros cannot be used in them, as a plain return is not allowed in a
// coroutine.
struct Scenario {
    // Borrowed from the test, like slowHost; both must outlive the run.
    BackendProcess *backend = nullptr;
    FileHost *slowHost = nullptr;
    QString downloadFolder;
    // The window size in logical pixels, which also goes into the names of the saved pictures.
    QSize size {1280, 720};
    // The folder for the saved pictures; when it is empty, look() saves none.
    QString shots;
    // Collected over the whole tour and judged by the test at the end, so a bad character on one
    // page does not keep the later pages from being looked at.
    QStringList faults;
    QStringList visited;

    // Checks the window as it is now under the page's name, and saves it when asked to.
    QCoro::Task<void> look(QString page)
    {
        // Every picture in, and drawn.
        QStringList loading;
        // The list is assigned inside the condition, so that after a timeout it still holds the
        // sources from the last try for the message. A timeout is recorded as a failure, but the
        // page is looked at all the same.
        if (!co_await eventually([&] { return (loading = picturesLoading(mainWindow()->contentItem())).isEmpty(); },
                                 20000))
            ADD_FAILURE() << page.toStdString() << ": pictures still loading: " << loading.join(", ").toStdString();
        EXPECT_TRUE(co_await nextFrame(mainWindow())) << page.toStdString() << ": no frame drawn";
        visited << page;
        glyphFaults(mainWindow()->contentItem(), page, faults);
        // The page "home" at the default size is saved as home-1280x720.png, so runs at different
        // sizes can share a folder without overwriting each other's pictures.
        if (!shots.isEmpty())
            mainWindow()->grabWindow().save(
                QStringLiteral("%1/%2-%3x%4.png").arg(shots, page).arg(size.width()).arg(size.height()));
    }

    // The corner of a rounded picture shows what is behind the frame, not the picture: the pixel
    // one in from the bounding box's corner matches the one just outside it, while a pixel well
    // inside the picture differs from both. `find` is asked again on each try: a list may rebuild its
    // rows, and their pictures, meanwhile.
    QCoro::Task<void> expectRoundCorner(std::function<QQuickItem *()> find, QString what, int inside)
    {
        // The finder and the name are taken by value, so the coroutine owns its copies while it is
        // suspended. This first call only settles whether there is a picture at all; the position
        // is measured later, from a fresh call.
        QQuickItem *picture = find();
        EXPECT_TRUE(picture) << what.toStdString();
        if (!picture)
            co_return;
        // The picture of the window and the position are kept outside the wait, so that the checks
        // after it read the same grab and the same place as the last try that found the item.
        QImage shot;
        QPointF topLeft;
        // Scene positions are in logical pixels, the grabbed image in physical ones: at a ratio of
        // 2, the point (10, 20) is read at pixel (20, 40). The lambda refers to the current grab,
        // so it may be called only after one has been taken.
        auto at = [&](QPointF p) {
            const qreal dpr = shot.devicePixelRatio();
            return shot.pixel(int(p.x() * dpr), int(p.y() * dpr));
        };
        // Until the picture is on screen (it is painted once it has arrived), where it is now: the
        // page may still move as its other pictures arrive.
        co_await eventually(
            [&] {
                QQuickItem *now = find();
                if (!now)
                    return false;
                topLeft = now->mapToScene(QPointF(0, 0));
                shot = mainWindow()->grabWindow();
                // A clear difference between a point inside and the background just outside shows
                // that the picture has been painted. The result of the wait is not used, because
                // the expectations below report a picture that never appeared.
                return colourDistance(at(topLeft + QPointF(inside, inside)), at(topLeft + QPointF(-2, -2))) > 60;
            },
            5000);
        // The grab is still null if no try found the item again, and then there are no pixels to
        // read.
        if (shot.isNull()) {
            ADD_FAILURE() << what.toStdString() << ": the picture went away";
            co_return;
        }
        // The point (1, 1) lies outside the curve of a rounded corner. With a radius of 8 the
        // arc's centre is at (8, 8), about 9.9 away from it, so the background shows there. A
        // picture that was not clipped would put its own colour on this pixel.
        const QRgb corner = at(topLeft + QPointF(1, 1));
        const QRgb outside = at(topLeft + QPointF(-2, -2));
        const QRgb within = at(topLeft + QPointF(inside, inside));
        EXPECT_LT(colourDistance(corner, outside), 40)
            << what.toStdString() << ": corner " << std::hex << corner << " behind " << outside;
        // This check gives the one above its meaning: with no picture drawn, the corner would
        // match the background as well, and the first check would pass on an empty frame.
        EXPECT_GT(colourDistance(within, corner), 60)
            << what.toStdString() << ": the picture (" << std::hex << within << ") is not drawn, corner " << corner;
    }

    // The player's controls are shown, and each of them draws an icon of the icon set.
    void expectPlayerControlIcons()
    {
        // The opacity must be exactly 1, that is, the fade has ended, so run() waits for that
        // before calling this. Failures are only recorded, and the loop goes on, so one run names
        // each control that has a problem.
        QQuickItem *overlay = shownItem("controlsOverlay");
        EXPECT_TRUE(overlay && overlay->opacity() == 1) << "the player's controls are not shown";
        for (const char *name :
             {"backButton", "castButton", "subtitleButton", "audioButton", "speedButton", "back10Button",
              "playPauseButton", "forward10Button", "volumeButton", "fullScreenButton"}) {
            QQuickItem *button = shownItem(name);
            QQuickItem *icon = button ? findDrawnItem(button, QStringLiteral("controlIcon")) : nullptr;
            if (!icon) {
                ADD_FAILURE() << name << " shows no icon";
                continue;
            }
            const QFont font = icon->property("font").value<QFont>();
            const QString text = icon->property("text").toString();
            EXPECT_EQ(QFontInfo(font).family(), AppTheme::iconFontFamily()) << name;
            // The text must be a single UTF-16 unit that the font can draw. An icon's name left as
            // plain text, such as "pause", has five and fails.
            EXPECT_TRUE(text.size() == 1 && QFontMetricsF(font).inFontUcs4(text.at(0).unicode()))
                << name << " draws \"" << text.toStdString() << "\"";
        }
    }

    // Tries Escape first and, if the item is still shown after three seconds, pops the navigator.
    // The result says that the item is gone, not which of the two closed it. The named item must
    // belong to the top entry, because pop() takes whatever is on top.
    QCoro::Task<bool> closeTop(QString name)
    {
        QTest::keyClick(mainWindow(), Qt::Key_Escape);
        if (co_await eventually([&] { return !shownItem(name); }, 3000))
            co_return true;
        rootNavigator()->pop();
        co_return co_await eventually([&] { return !shownItem(name); }, 3000);
    }

    // The order of the steps matters: the watch history is cleared before the movie is played, the
    // movie is played before its continue-watching card is looked for, and the slow transfer
    // starts only just before the downloads page is looked at with it. Each page is popped again
    // before the next part, so the home page stays at the bottom of the stack throughout.
    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return shownItem("loginScreen") || shownItem("homeScreen"); }, 90000),
                     "neither the login page nor the home page");
        QQuickWindow *window = mainWindow();
        window->resize(size);
        // A window system may apply a resize later than it was asked for, and the pages lay
        // themselves out by the real size, so nothing is looked at before the width has arrived.
        CHECK_OR_END(co_await eventually([&] { return window->width() == size.width(); }, 5000), "no resize");

        // Start-up may lead straight to the home page when a session exists; the sign-in pages are
        // then left out of the tour.
        if (shownItem("loginScreen")) {
            CHECK_OR_END(co_await eventually(loginPageReady, 10000), "the warm-up layer stayed over the login page");
            co_await look(QStringLiteral("login"));
            rootNavigator()->push(Routes::registration());
            CHECK_OR_END(co_await eventually([] { return shownItem("registerScreen") != nullptr; }, 10000),
                         "no registration");
            co_await look(QStringLiteral("register"));
            rootNavigator()->pop();
            rootNavigator()->push(Routes::forgotPassword());
            CHECK_OR_END(co_await eventually([] { return shownItem("forgotPasswordScreen") != nullptr; }, 10000),
                         "no password reset page");
            co_await look(QStringLiteral("forgot-password"));
            {
                // Its second step, with the code field: the backend sends a code to any address.
                QQuickItem *reset = shownItem("forgotPasswordScreen");
                // The login page has a field of the same name, so this one is searched for below
                // the reset page and not in the whole window.
                QQuickItem *email = findShownItem(reset, QStringLiteral("emailField"));
                auto *input = email ? qvariant_cast<QQuickItem *>(email->property("input")) : nullptr;
                CHECK_OR_END(input, "no e-mail field on the reset page");
                clickItem(input);
                // The characters are sent one by one as key presses, as a user would type them.
                // toLatin1() gives 0 for a character outside Latin-1, so the demo address has to
                // stay within it.
                for (QChar ch : backend->options().demoEmail)
                    QTest::keyClick(window, ch.toLatin1());
                clickItem(findShownItem(reset, QStringLiteral("submitButton")));
                CHECK_OR_END(co_await eventually(
                                 [&] {
                                     return findShownItem(reset, QStringLiteral("codeField"))
                                            && findShownItem(reset, QStringLiteral("message"));
                                 },
                                 10000),
                             "the reset page did not reach its code step");
                co_await look(QStringLiteral("forgot-password-code"));
            }
            rootNavigator()->pop();
            CHECK_OR_END(co_await eventually([] { return shownItem("loginScreen") != nullptr; }, 10000),
                         "no login again");
            typeIntoField("emailField", backend->options().demoEmail);
            typeIntoField("passwordField", backend->options().demoPassword);
            clickItem(shownItem("loginButton"));
        }
        CHECK_OR_END(co_await eventually([] { return shownItem("homeScreen") != nullptr; }, 30000), "no home page");
        co_await WatchHistoryService::clearWatchHistory();
        // Taken while the home page is on top, since topState() gives null for it as soon as
        // another page covers it. The pointer is used to the end of the tour, which works because
        // the home page is never popped.
        auto *home = topState<HomeScreenState>();
        CHECK_OR_END(home, "the home page has no state");
        // Gives the row's first visible card, or null if there is none. The callers ask again each
        // time and do not keep the card, because the row may rebuild its items.
        auto firstCard = [](const char *section) -> QQuickItem * {
            QQuickItem *row = shownItem(section);
            QList<QQuickItem *> cards;
            collectItems(row, QStringLiteral("contentCard"), cards);
            for (QQuickItem *c : cards)
                if (c->isVisible())
                    return c;
            return nullptr;
        };
        // Gives the poster's frame, but only once a networkImage is found in it, so null also
        // means "not yet". The frame is returned because its corners are the ones to be checked.
        auto posterOf = [](QQuickItem *card) -> QQuickItem * {
            QQuickItem *p = card ? findDrawnItem(card, QStringLiteral("poster")) : nullptr;
            return p && findDrawnItem(p, QStringLiteral("networkImage")) ? p : nullptr;
        };
        CHECK_OR_END(co_await eventually([&] { return posterOf(firstCard("section_0")) != nullptr; }, 30000),
                     "no top-10 posters");
        co_await look(QStringLiteral("home"));
        co_await expectRoundCorner([&] { return posterOf(firstCard("section_0")); }, QStringLiteral("poster card"), 20);

        // The other tabs, the about dialog, the profile's pages.
        const char *tabs[] = {"discoverScreen", "watchlistScreen", "downloadsScreen", "profileTab"};
        // Tab 0 is the home page itself and is not in the list, so tab t has its name at t - 1:
        // tab 1 is discoverScreen, tab 4 profileTab.
        for (int t = 1; t <= 4; ++t) {
            home->onItemTapped(t);
            CHECK_OR_END(co_await eventually([&] { return shownItem(tabs[t - 1]) != nullptr; }, 10000), tabs[t - 1]);
            co_await look(QString::fromLatin1(tabs[t - 1]));
            if (t == 1) {
                // A filter menu open: its rows are readable.
                CHECK_OR_END(co_await eventually(
                                 [] {
                                     auto *m = shownItem("sortMenu");
                                     return m && m->property("count").toInt() > 0;
                                 },
                                 10000),
                             "no sort menu");
                auto *popup = qvariant_cast<QObject *>(shownItem("sortMenu")->property("popup"));
                QMetaObject::invokeMethod(popup, "open");
                // A popup counts as opened only when its opening transition has finished, so the
                // menu is not looked at half faded in. In the same way, it stays visible until its
                // closing transition is over, which is waited for below.
                CHECK_OR_END(co_await eventually([&] { return popup->property("opened").toBool(); }, 5000),
                             "the sort menu did not open");
                co_await look(QStringLiteral("discover-menu"));
                QMetaObject::invokeMethod(popup, "close");
                co_await eventually([&] { return !popup->property("visible").toBool(); }, 3000);
            }
        }
        home->showAboutDialog();
        CHECK_OR_END(co_await eventually([] { return shownItem("aboutWeb") != nullptr; }, 5000), "no about dialog");
        co_await look(QStringLiteral("about"));
        if (QQuickItem *close = shownItem("aboutClose")) {
            // The dialog ends with its close button and its padding: no empty space below.
            QQuickItem *frame = close->parentItem()->parentItem();
            // The distance from the button's lower edge to the frame's, measured in the frame's
            // own coordinates. In a frame 400 high whose button ends at 376 it is 24, which must
            // equal the bottom padding to within 2.
            const qreal below = frame->height() - close->mapToItem(frame, QPointF(0, close->height())).y();
            EXPECT_NEAR(below, frame->property("bottomPadding").toReal(), 2)
                << "empty space under the about dialog's button";
        }
        home->closeAboutDialog();
        CHECK_OR_END(co_await eventually([] { return !shownItem("aboutWeb"); }, 5000), "the about dialog stayed");
        rootNavigator()->push(Routes::devices());
        CHECK_OR_END(co_await eventually([] { return shownItem("devicesScreen") != nullptr; }, 10000),
                     "no devices page");
        // The page is shown before its data is there, so the wait goes on until its state has
        // stopped loading; otherwise the look could catch an empty list.
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *devices = topState<DevicesScreenState>();
                             return devices && !devices->loading();
                         },
                         15000),
                     "the device list did not load");
        co_await look(QStringLiteral("devices"));
        rootNavigator()->pop();
        rootNavigator()->push(Routes::playerPreferences());
        CHECK_OR_END(co_await eventually([] { return shownItem("playerPreferencesScreen") != nullptr; }, 10000),
                     "no preferences page");
        co_await look(QStringLiteral("player-preferences"));
        rootNavigator()->pop();
        home->onItemTapped(0);

        // Search with results.
        rootNavigator()->push(Routes::search());
        CHECK_OR_END(co_await eventually([] { return shownItem("searchScreen") != nullptr; }, 10000), "no search page");
        co_await look(QStringLiteral("search-start"));
        auto *search = topState<SearchScreenState>();
        CHECK_OR_END(search, "no search state");
        // The field takes the keyboard once the page is drawn.
        CHECK_OR_END(co_await eventually(
                         [] {
                             QQuickItem *field = shownItem("searchField");
                             return field && field->hasActiveFocus();
                         },
                         5000),
                     "the search field did not take the keyboard");
        // The keys are sent to the window, which hands them to the item with the active focus.
        // Typed before the wait above, they would not reach the field.
        for (QChar ch : QStringLiteral("son"))
            QTest::keyClick(window, ch.toLatin1());
        CHECK_OR_END(co_await eventually([&] { return shownItem("result_0") != nullptr; }, 15000), "no search results");
        co_await look(QStringLiteral("search"));
        if (QQuickItem *genres = findDrawnItem(shownItem("result_0"), QStringLiteral("resultGenres"))) {
            // A brace would mean that a raw data structure was printed in place of the genres'
            // names.
            EXPECT_FALSE(genres->property("text").toString().contains(QLatin1Char('{')))
                << genres->property("text").toString().toStdString();
        }
        rootNavigator()->pop();

        // All contents of a row.
        home->seeAll(HomeScreenState::NewMovies);
        CHECK_OR_END(co_await eventually([] { return shownItem("allContentsScreen") != nullptr; }, 10000),
                     "no all-contents");
        co_await look(QStringLiteral("all-contents"));
        rootNavigator()->pop();

        // A movie: its page, the download dialog, an actor, the player and its sheets.
        home->openContent(HomeScreenState::NewMovies, 0);
        CHECK_OR_END(co_await eventually([] { return shownItem("movieDetailScreen") && shownItem("castList"); }, 20000),
                     "no movie page with its cast");
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *p = shownItem("portrait");
                             // Status 1 is Image.Ready. The wait inside look() would not do here,
                             // because it does not see a picture that has not begun to load.
                             return p && p->property("status").toInt() == 1;
                         },
                         15000),
                     "no cast portrait");
        co_await look(QStringLiteral("movie"));
        co_await expectRoundCorner([] { return shownItem("portrait"); }, QStringLiteral("cast portrait"), 40);
        clickItem(shownItem("downloadButton"));
        CHECK_OR_END(co_await eventually([] { return shownItem("downloadDialog") != nullptr; }, 5000),
                     "no download dialog");
        co_await look(QStringLiteral("download-dialog"));
        CHECK_OR_END(co_await closeTop(QStringLiteral("downloadDialog")), "the download dialog stayed");
        clickItem(shownItem("castTile_0"));
        CHECK_OR_END(co_await eventually([] { return shownItem("actorFilmographyScreen") != nullptr; }, 15000),
                     "no filmography page");
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *actor = topState<ActorFilmographyScreenState>();
                             return actor && !actor->isLoading();
                         },
                         15000),
                     "the filmography did not load");
        co_await look(QStringLiteral("filmography"));
        rootNavigator()->pop();
        CHECK_OR_END(co_await eventually([] { return shownItem("watchButton") != nullptr; }, 10000), "no İZLE");
        clickItem(shownItem("watchButton"));
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *p = topState<VideoPlayerScreenState>();
                             return p && p->positionSeconds() >= 10; // long enough to be remembered
                         },
                         60000),
                     "the movie did not play" << videoSurfaceState());
        // This state belongs to the player page and is used only until player->back() closes that
        // page.
        auto *player = topState<VideoPlayerScreenState>();
        player->pointerActivity();
        // Looked at once the controls have faded in.
        co_await eventually(
            [] {
                QQuickItem *overlay = shownItem("controlsOverlay");
                return overlay && overlay->opacity() == 1;
            },
            5000);
        co_await look(QStringLiteral("player"));
        expectPlayerControlIcons();
        player->openChromecastPicker();
        CHECK_OR_END(co_await eventually([] { return shownItem("chromecastSheet") != nullptr; }, 5000),
                     "no cast sheet");
        co_await look(QStringLiteral("player-cast-sheet"));
        CHECK_OR_END(co_await closeTop(QStringLiteral("chromecastSheet")), "the cast sheet stayed");
        player->openSubtitleSelector();
        CHECK_OR_END(co_await eventually([] { return shownItem("playerChoiceDialog") != nullptr; }, 5000),
                     "no subtitle list");
        co_await look(QStringLiteral("player-subtitles"));
        CHECK_OR_END(co_await closeTop(QStringLiteral("playerChoiceDialog")), "the subtitle list stayed");
        // The speed list has the same item name as the subtitle list, so the first must be gone
        // before this one is opened; otherwise the wait below would be met by the old list.
        player->openPlaybackSpeedSelector();
        CHECK_OR_END(co_await eventually([] { return shownItem("playerChoiceDialog") != nullptr; }, 5000),
                     "no speed list");
        co_await look(QStringLiteral("player-speed"));
        CHECK_OR_END(co_await closeTop(QStringLiteral("playerChoiceDialog")), "the speed list stayed");
        player->_showSubtitleStyleOptionsDialog();
        CHECK_OR_END(co_await eventually([] { return shownItem("subtitleStyleSheet") != nullptr; }, 5000),
                     "no style sheet");
        co_await look(QStringLiteral("player-subtitle-style"));
        // The largest scroll position is the content's height less the visible height: 900 in a
        // view of 600 scrolls to 300. Content shorter than the view would give a negative number,
        // which qMax turns into 0.
        if (QQuickItem *scroll = shownItem("sheetScroll")) {
            // Every control of the sheet can be reached: scrolled to its end, the last row is
            // in the window.
            scroll->setProperty("contentY", qMax(0.0, scroll->property("contentHeight").toReal() - scroll->height()));
            // A button is in reach when its whole height is inside the window and it does not end
            // below the scrolling area, with one pixel allowed for rounding. A button that is not
            // shown counts as out of reach.
            auto inReach = [&](const char *name) {
                QQuickItem *button = shownItem(name);
                const QRectF place
                    = button ? button->mapRectToScene(QRectF(0, 0, button->width(), button->height())) : QRectF();
                return button && place.top() >= 0 && place.bottom() <= window->height()
                       && place.bottom()
                              <= scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height())).bottom() + 1;
            };
            // Checked once the scroll has moved them (a Flickable may settle its content a turn later).
            co_await eventually([&] { return inReach("sheetResetButton") && inReach("sheetApplyButton"); }, 3000);
            for (const char *name : {"sheetResetButton", "sheetApplyButton"})
                EXPECT_TRUE(inReach(name)) << name << " out of reach at " << size.width() << "x" << size.height();
            co_await look(QStringLiteral("player-subtitle-style-end"));
        }
        CHECK_OR_END(co_await closeTop(QStringLiteral("subtitleStyleSheet")), "the style sheet stayed");
        player->back();
        // Both conditions are needed: the movie page must be shown and the player must no longer
        // be on top, or the pop() that follows could take the player instead of the movie page.
        CHECK_OR_END(co_await eventually(
                         [] { return shownItem("movieDetailScreen") && !topState<VideoPlayerScreenState>(); }, 10000),
                     "the player did not close");
        rootNavigator()->pop();

        // A series and an anime: episodes with their stills, the season menu.
        home->openContent(HomeScreenState::NewSeries, 0);
        CHECK_OR_END(co_await eventually([] { return shownItem("seriesDetailScreen") != nullptr; }, 20000),
                     "no series page");
        // Gives the first still's picture only when its status is Ready, and null otherwise. One
        // lambda can thus serve both as the condition to wait for and as the finder for the corner
        // check.
        auto stillPicture = [] {
            QQuickItem *still = shownItem("episodeStill");
            QList<QQuickItem *> images;
            collectItems(still, QStringLiteral("stillPicture"), images);
            return images.isEmpty() || images.first()->property("status").toInt() != 1 ? nullptr : images.first();
        };
        CHECK_OR_END(co_await eventually([&] { return stillPicture() != nullptr; }, 20000), "no episode still");
        if (auto *scroll = shownItem("detailScroll")) {
            // The episode list into view.
            auto *still = shownItem("episodeStill");
            auto *content = qvariant_cast<QQuickItem *>(scroll->property("contentItem"));
            // The position is taken relative to the content, so it does not depend on how far the
            // page is scrolled already. A still at 900 scrolls the page to 700 and appears 200
            // below the top of the view; one at 150 leaves the page at 0.
            scroll->setProperty("contentY", qMax(0.0, still->mapToItem(content, QPointF(0, 0)).y() - 200));
        }
        co_await look(QStringLiteral("series"));
        co_await expectRoundCorner(stillPicture, QStringLiteral("episode still"), 20);
        if (auto *scroll = shownItem("detailScroll"))
            scroll->setProperty("contentY", 0);
        // The scroll above may have moved the selector out of the window, where a click could not
        // hit it. The page goes back to its top, and the click waits until the selector's centre
        // is inside and a frame has been drawn.
        CHECK_OR_END(co_await eventually([] { return centreInWindow(shownItem("seasonSelector")); }, 5000),
                     "the season selector did not come into the window");
        CHECK_OR_END(co_await nextFrame(window), "the series page was not drawn");
        clickItem(shownItem("seasonSelector"));
        CHECK_OR_END(co_await eventually([] { return shownItem("seasonMenuItem_1") != nullptr; }, 5000),
                     "no season menu");
        co_await look(QStringLiteral("series-season-menu"));
        QTest::keyClick(window, Qt::Key_Escape);
        co_await eventually([] { return !shownItem("seasonMenuItem_1"); }, 3000);
        rootNavigator()->pop();
        home->openContent(HomeScreenState::NewAnimes, 0);
        CHECK_OR_END(co_await eventually([] { return shownItem("animeDetailScreen") != nullptr; }, 20000),
                     "no anime page");
        co_await look(QStringLiteral("anime"));
        rootNavigator()->pop();

        // The movie played above is on the continue-watching row now.
        home->refresh();
        CHECK_OR_END(co_await eventually(
                         [] {
                             QQuickItem *card = shownItem("continueCard_0");
                             QQuickItem *poster
                                 = card ? findDrawnItem(card, QStringLiteral("continuePoster")) : nullptr;
                             return poster && findDrawnItem(poster, QStringLiteral("networkImage"));
                         },
                         30000),
                     "no continue-watching card");
        if (auto *list = shownItem("homeList")) {
            auto *content = qvariant_cast<QQuickItem *>(list->property("contentItem"));
            QQuickItem *row = shownItem("continueWatchingSection");
            // Scrolls the row to 40 pixels below the top of the list, so that the card and its
            // panel are in the window when their pixels are read.
            list->setProperty("contentY", row->mapToItem(content, QPointF(0, 0)).y() - 40);
        }
        co_await look(QStringLiteral("home-continue-watching"));
        co_await expectRoundCorner(
            [] { return findDrawnItem(shownItem("continueCard_0"), QStringLiteral("continuePoster")); },
            QStringLiteral("continue-watching card"), 24);
        if (QQuickItem *panel = findDrawnItem(shownItem("continueCard_0"), QStringLiteral("continuePanel"))) {
            // The bottom panel keeps the card's rounded bottom corners.
            const QImage shot = mainWindow()->grabWindow();
            const qreal dpr = mainWindow()->effectiveDevicePixelRatio();
            const QPointF bottomLeft = panel->mapToScene(QPointF(0, panel->height()));
            auto at = [&](QPointF p) { return shot.pixel(int(p.x() * dpr), int(p.y() * dpr)); };
            // Both points are two pixels above the panel's lower edge: one just inside its left
            // side, one just outside. For a lower left corner at (100, 500) they are (101, 498)
            // and (97, 498). A panel with square corners would show its own colour at the first.
            const QRgb corner = at(bottomLeft + QPointF(1, -2)), outside = at(bottomLeft + QPointF(-3, -2));
            EXPECT_LT(colourDistance(corner, outside), 40)
                << "continue-watching panel: corner " << std::hex << corner << " beside " << outside;
        }

        // The downloads page while a transfer runs.
        auto *downloads
            = qobject_cast<DownloadProvider *>(AppStates::current()->get(QStringLiteral("DownloadProvider")));
        CHECK_OR_END(downloads, "no download state");
        co_await downloads->addDownload(QStringLiteral("Uzun Bir Film Adı ile İndirme"), slowHost->url("/slow.mp4"),
                                        QString(), QStringLiteral("movie"), std::nullopt, std::nullopt, downloadFolder);
        home->onItemTapped(3);
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *chip = shownItem("statusChip");
                             return chip && chip->property("text").toString() == QStringLiteral("İndiriliyor");
                         },
                         15000),
                     "no running transfer on the downloads page");
        // Looked at once the card shows how fast the transfer goes.
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *right = shownItem("rightText");
                             const QString text = right ? right->property("text").toString() : QString();
                             // The bullet separates the speed from the rest of the text, and a
                             // speed of zero does not count yet. The space before the 0 matters:
                             // "10 B/s" ends with "0 B/s" but not with " 0 B/s", so it is
                             // accepted.
                             return text.contains(QStringLiteral("  \u2022  "))
                                    && !text.endsWith(QStringLiteral(" 0 B/s"));
                         },
                         15000),
                     "the downloads page shows no speed: "
                         << (shownItem("rightText") ? shownItem("rightText")->property("text").toString().toStdString()
                                                    : std::string()));
        co_await look(QStringLiteral("downloads"));
        // The transfer added above is taken to be the last in the list. It is cancelled so that it
        // does not go on writing to the temporary folder while the program ends.
        co_await downloads->cancelDownload(downloads->downloads().last()->id());
        home->onItemTapped(0);

        // Ends the event loop with the code that the test expects, after the last step of the
        // tour.
        QCoreApplication::exit(0);
    }
};

} // namespace

// The test prepares the surroundings, hands them to a Scenario and lets it run inside the real
// start-up. The backend is started before the environment is pointed at it. The backend, the slow
// host and the folder are declared before the scenario that refers to them, so they are destroyed
// after it.
TEST(LookEndToEnd, EveryPageDrawsAllItsTextAndClipsItsPicturesToTheirFrames)
{
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(480000)) << backend.errorString().toStdString();

    TestEnvironment env;
    env.useBackendWithStandIns(backend);

    // A transfer that runs for a while: a file sent in small pieces.
    FileHost slow;
    // 8 MiB in pieces of 16 KiB makes 512 pieces; at one every 50 ms the transfer takes about 25
    // seconds, at roughly 320 KiB/s. That leaves time to see it running with a speed on the
    // downloads page.
    slow.addFile("/slow.mp4", QByteArray(8 << 20, 'x'));
    slow.faults().dripBytes = 16384;
    slow.faults().dripIntervalMs = 50;
    QTemporaryDir folder;

    Scenario scenario;
    scenario.backend = &backend;
    scenario.slowHost = &slow;
    scenario.downloadFolder = folder.path() + QStringLiteral("/");
    scenario.shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
    const QString size = qEnvironmentVariable("TESMORA_WINDOW_SIZE");
    // "800x600" splits into two parts and sets the size. An unset variable gives a single empty
    // part, so the default stays.
    if (const auto parts = size.split(QLatin1Char('x')); parts.size() == 2)
        scenario.size = QSize(parts[0].toInt(), parts[1].toInt());
    if (!scenario.shots.isEmpty())
        QDir().mkpath(scenario.shots);
    // The lambda and the coroutine it starts work on this test's own scenario object, which stays
    // alive because the call returns only when the program has ended.
    const int code = runScenarioInRealStartup([&scenario] { return scenario.run(); }, 500000);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(scenario.faults.isEmpty())
        << scenario.faults.size() << " text items with characters their font lacks:\n"
        << scenario.faults.join(QLatin1Char('\n')).toStdString();
    std::cout << "pages looked at: " << scenario.visited.join(QStringLiteral(", ")).toStdString() << "\n"
              << "glyph faults: " << scenario.faults.size() << std::endl;
    env.restore();
}
