// The cast sheet's rules on a stand-in service (search, notices, busy rows, closing mid-task),
// the page's cast rule, and the sheet's view offscreen in the application frame.
#include "fake_cast_services.h"
#include "screens/video_player/chromecast_picker_sheet.h"
#include "support/async.h"
#include "support/find_item.h"
#include "support/qml_scene.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
using State = ChromecastPickerSheetState;

// The application frame with a plain page standing in for the player page.
struct Frame {
    // The window is 1000 x 700; the click beside the panel and the list height limit further down
    // are worked out from that size.
    QmlScene scene {QByteArray("import QtQuick\nimport Tesmora\nApplicationFrame {}"), QSize(1000, 700)};
    Navigator *nav = nullptr;
    SnackBarHost *snacks = nullptr;
    Route *page = nullptr;
    // Declared last, so its services are installed before the constructor body pushes the page and
    // are taken away before the scene is destroyed.
    FakeCastServices fake;

    Frame()
    {
        nav = qvariant_cast<Navigator *>(scene.root->property("navigator"));
        snacks = qvariant_cast<SnackBarHost *>(scene.root->property("snackBarHost"));
        // The page state is a bare QObject that serves only as the context handed to openFromPage.
        // This is the only route pushed here, so a depth of 1 means no sheet.
        page = Route::named("player", new QObject);
        nav->push(page);
    }
    // The resolved URL is left empty, so url decides whether casting is possible. Nothing is
    // awaited after spawn: the result is null if the sheet is not on top by then.
    State *openSheet(const QString &url = "https://cdn/v.mp4", const QString &title = "Film")
    {
        spawn(ChromecastPickerSheet::openFromPage(page->pageState(), {}, url, title));
        return sheetState();
    }
    // Null both before the sheet opens and after it closes, so tests poll it to see the close.
    State *sheetState() const
    {
        Route *top = nav->current();
        return top && top->name() == "chromecastSheet" ? qobject_cast<State *>(top->pageState()) : nullptr;
    }
    // Searches the top route only and gives null until that route has an item, so it can be polled
    // while the view is being built.
    QQuickItem *sheetItem(const char *name) const
    {
        Route *top = nav->current();
        if (!top || !top->item())
            return nullptr;
        return findInTree<QQuickItem>(top->item(), QString::fromLatin1(name));
    }
    // A null item records a failure and leaves this helper, not the calling test. The centre is
    // mapped to scene coordinates because the click goes to the window.
    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        const QPoint c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(&scene.window, Qt::LeftButton, {}, c);
    }
    // One flag per row in list order, so a whole busy pattern can be compared at once.
    QList<bool> busyRows(State *s) const
    {
        QList<bool> out;
        for (const QVariant &r : s->deviceRows())
            out << r.toMap().value("busy").toBool();
        return out;
    }
};
} // namespace

TEST(CastSheetRule, OnlyHttpUrlsCanBeCast)
{
    const struct {
        const char *resolved, *videoUrl;
        bool can;
    } cases[] = {
        {"", "https://cdn/v.mp4", true},
        {"", "http://cdn/v.mp4", true},
        {"https://host/resolved.mp4", "/home/u/v.mkv", true}, // the opened URL wins
        {"/tmp/local.mp4", "https://cdn/v.mp4", false},
        {"", "/home/u/Videos/film.mkv", false},
        {"", "file:///home/u/film.mkv", false},
        {"", "HTTPS://cdn/v.mp4", false},
        {"", "ftp://cdn/v.mp4", false},
        {"", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChromecastPickerSheet::canChromecast(c.resolved, c.videoUrl), c.can)
            << c.resolved << " " << c.videoUrl;
    // A trailer never offers the button, whatever its URL.
    EXPECT_TRUE(ChromecastPickerSheet::offersCastButton(false, "", "https://cdn/v.mp4"));
    // Same URL as the line above; only the trailer flag differs.
    EXPECT_FALSE(ChromecastPickerSheet::offersCastButton(true, "", "https://cdn/v.mp4"));
    EXPECT_FALSE(ChromecastPickerSheet::offersCastButton(false, "", "/home/u/film.mkv"));
}

TEST(CastSheet, LocalPathShowsTheSnackBarForFourSecondsAndNoSheet)
{
    Frame f;
    spawn(ChromecastPickerSheet::openFromPage(f.page->pageState(), "", "/home/u/film.mkv", "Film"));
    ASSERT_TRUE(waitUntil([&] { return f.snacks->isShown(); }));
    EXPECT_EQ(f.snacks->text(), "Chromecast için http/https video adresi gerekir (yerel dosya desteklenmez).");
    EXPECT_EQ(f.snacks->current().durationMs, 4000);
    EXPECT_EQ(f.nav->depth(), 1);
    EXPECT_EQ(f.nav->current(), f.page);
    // The refusal comes before any search is started.
    EXPECT_TRUE(f.fake.searches.isEmpty());
}

TEST(CastSheet, SearchesAtOpenShowsNoticeOrErrorAndRefreshSearchesAgain)
{
    Frame f;
    State *s = f.openSheet();
    ASSERT_TRUE(s);
    // The fake records a search when the sheet asks for one; it stays pending until succeed or
    // fail is called on its entry.
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 1; }));
    EXPECT_TRUE(s->isScanning());
    EXPECT_EQ(s->message(), "");
    ASSERT_TRUE(waitUntil([&] { return f.sheetItem("scanIndicator") != nullptr; }));
    EXPECT_TRUE(f.sheetItem("scanIndicator")->isVisible());
    EXPECT_FALSE(f.sheetItem("refreshButton")->isEnabled());
    s->scan(); // the button is disabled meanwhile; a call does nothing either
    // Gives a wrongly started second search time to be recorded before the count is read.
    settle();
    EXPECT_EQ(f.fake.searches.size(), 1);

    // An empty result is a notice, not an error: the text is set while messageIsError stays false.
    f.fake.searches[0]->succeed({});
    ASSERT_TRUE(waitUntil([&] { return !s->isScanning(); }));
    EXPECT_EQ(s->message(),
              "Cihaz bulunamadı. Windows\u2019ta \u201cÖzel ağlar\u201d / güvenlik duvarında yerel ağa izin verin.");
    EXPECT_FALSE(s->messageIsError());
    EXPECT_TRUE(f.sheetItem("refreshButton")->isEnabled());
    EXPECT_FALSE(f.sheetItem("deviceList")->isVisible());

    // Goes through the view this time, so it also proves that the button is wired to scan().
    f.click(f.sheetItem("refreshButton"));
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 2; }));
    EXPECT_TRUE(s->isScanning());
    // The fake turns this into a thrown PlainException, which the sheet shows with the prefix
    // "Exception: ".
    f.fake.searches[1]->fail("mDNS kapalı");
    ASSERT_TRUE(waitUntil([&] { return !s->isScanning(); }));
    EXPECT_EQ(s->message(), "Arama hatası: Exception: mDNS kapalı");
    EXPECT_TRUE(s->messageIsError());
    auto *message = f.sheetItem("chromecastMessage");
    ASSERT_TRUE(message);
    // The label follows the state through a binding. The result of the wait is ignored because the
    // comparison after it prints both texts on a mismatch.
    waitUntil([&] { return message->property("text").toString() == s->message(); });
    EXPECT_EQ(message->property("text").toString(), s->message());
    EXPECT_EQ(f.sheetItem("chromecastHeading")->property("text").toString(), "TV'ye gönder (Chromecast)");
    EXPECT_EQ(f.sheetItem("chromecastHint")->property("text").toString(),
              "Chromecast veya Google TV ile aynı Wi\u2011Fi ağında olun. Bazı video sunucuları TV oynatmayı "
              "engelleyebilir.");
}

TEST(CastSheet, BusyRowFollowsTheDisplayNameAndASecondCastMovesIt)
{
    Frame f;
    State *s = f.openSheet("https://cdn/v.m3u8", "Dizi 1x01");
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 1; }));
    // Two devices share a display name but have different addresses, which separates matching by
    // name (busy state) from matching by row (cast target).
    f.fake.searches[0]->succeed({castDevice("Salon TV", "192.168.1.20", 8009),
                                 castDevice("Salon TV", "192.168.1.21", 8009),
                                 castDevice("Yatak odası", "192.168.1.30", 8010)});
    // deviceRow2 is the last of the three rows; once it exists the others can be clicked too.
    ASSERT_TRUE(waitUntil([&] { return s->showList() && f.sheetItem("deviceRow2"); }));
    EXPECT_EQ(s->deviceRows()[2].toMap().value("endpoint").toString(), "192.168.1.30:8010");

    f.click(f.sheetItem("deviceRow0"));
    ASSERT_TRUE(waitUntil([&] { return f.fake.casts.size() == 1; }));
    // The cast goes to the tapped row's own address, .20, although .21 has the same name.
    EXPECT_EQ(f.fake.casts[0]->device, castDevice("Salon TV", "192.168.1.20", 8009));
    EXPECT_EQ(f.fake.casts[0]->url, "https://cdn/v.m3u8");
    EXPECT_EQ(f.fake.casts[0]->title, "Dizi 1x01");
    // Both rows named alike are busy, and neither takes a tap.
    EXPECT_EQ(f.busyRows(s), QList<bool>({true, true, false}));
    f.click(f.sheetItem("deviceRow1"));
    s->castTo(0);
    settle();
    // The click tried the twin row through the view, and castTo(0) tried the state directly; both
    // must be refused.
    EXPECT_EQ(f.fake.casts.size(), 1);

    // Another row still can: the indicator moves there.
    f.click(f.sheetItem("deviceRow2"));
    ASSERT_TRUE(waitUntil([&] { return f.fake.casts.size() == 2; }));
    // casts[0] is still unanswered here, so a pending cast blocks only rows with its own name.
    EXPECT_EQ(f.busyRows(s), QList<bool>({false, false, true}));

    // A failure clears the busy row, shows the error, and keeps the sheet open.
    f.fake.casts[1]->fail("kaput");
    // Connecting ends with the failure of the latest cast, even though casts[0] is still pending.
    ASSERT_TRUE(waitUntil([&] { return !s->isConnecting(); }));
    EXPECT_EQ(f.snacks->text(), "Cast hatası: Exception: kaput");
    EXPECT_EQ(f.sheetState(), s);

    // A success closes the sheet and names the device.
    f.click(f.sheetItem("deviceRow2"));
    ASSERT_TRUE(waitUntil([&] { return f.fake.casts.size() == 3; }));
    // Searches and casts share one pending type; for a cast the empty device list is discarded.
    f.fake.casts[2]->succeed();
    ASSERT_TRUE(waitUntil([&] { return f.sheetState() == nullptr; }));
    EXPECT_EQ(f.snacks->text(), "Gönderildi: Yatak odası");
    EXPECT_EQ(f.nav->current(), f.page);
    // The earlier cast finishing after the close touches nothing.
    f.fake.casts[0]->fail("late");
    // Lets the late failure travel through the event loop; otherwise the check below could pass
    // before it arrived.
    settle();
    EXPECT_EQ(f.snacks->text(), "Gönderildi: Yatak odası");
}

TEST(CastSheet, ClosedMidTaskShowsNoSnackBar)
{
    Frame f;
    State *s = f.openSheet();
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 1; }));
    f.fake.searches[0]->succeed({castDevice("Salon TV")});
    ASSERT_TRUE(waitUntil([&] { return s->showList(); }));
    s->castTo(0);
    // The cast must be under way before the sheet closes, or there would be no late answer to
    // ignore.
    ASSERT_TRUE(waitUntil([&] { return f.fake.casts.size() == 1; }));
    // Tapping beside the panel closes the sheet.
    QTest::mouseClick(&f.scene.window, Qt::LeftButton, {}, QPoint(500, 20));
    // The click at (500, 20) is at mid-width near the top of the 700 high window, above the panel.
    ASSERT_TRUE(waitUntil([&] { return f.sheetState() == nullptr; }));
    f.fake.casts[0]->fail("after close");
    settle();
    EXPECT_FALSE(f.snacks->isShown());

    // A search still running when the sheet closes changes nothing either.
    State *again = f.openSheet();
    ASSERT_TRUE(again);
    // The fake keeps its entries across sheets, so the second sheet's search is entry 1.
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 2; }));
    again->close();
    ASSERT_TRUE(waitUntil([&] { return f.sheetState() == nullptr; }));
    f.fake.searches[1]->fail("late");
    settle();
    EXPECT_FALSE(f.snacks->isShown());
}

TEST(CastSheet, LongListIsAtMostFortyFivePercentOfTheWindow)
{
    Frame f;
    State *s = f.openSheet();
    ASSERT_TRUE(waitUntil([&] { return f.fake.searches.size() == 1; }));
    QList<ChromecastDevice> many;
    for (int i = 0; i < 30; ++i)
        many << castDevice(QStringLiteral("TV %1").arg(i), QStringLiteral("10.0.0.%1").arg(i + 1));
    f.fake.searches[0]->succeed(many);
    // The list takes its height once its rows are laid out.
    ASSERT_TRUE(waitUntil([&] { return s->showList() && f.sheetItem("deviceRow0"); }));
    auto *list = f.sheetItem("deviceList");
    ASSERT_TRUE(list);
    waitUntil([&] { return list->height() > 0; });
    // The lower bound keeps a collapsed list from passing the limit below.
    EXPECT_GT(list->height(), 200);
    // 0.45 * 700 is 315; the extra 0.5 allows for rounding to pixels.
    EXPECT_LE(list->height(), 0.45 * 700 + 0.5);
}
