// The cast sheet in the program's real main window and frame: it finds a loopback receiver that a
// real mDNS responder announces (inside a private network namespace), and a tap casts to it.
#include "screens/video_player/chromecast_picker_sheet.h"
#include "services/playback/chromecast_cast_service.h"
#include "support/async.h"
#include "support/cast_netns.h"
#include "support/fake_cast_receiver.h"
#include "support/find_item.h"
#include "support/mdns_responder.h"
#include "utils/clock.h"
#include "toolkit/main_window.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/toolkit.h"

#include <QFile>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// CastNetns::enter() runs while statics are initialised, before main, so the namespace is in place
// before a test body opens a socket. The outcome is not checked here; the test asks inside() and
// skips.
const struct Enter {
    Enter() { CastNetns::enter(); }
} g_enter;

// The file is closed when f goes out of scope, so the text is on disk before QML loads it. A
// failed open marks the test failed but returns from this helper only.
void write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
} // namespace

TEST(CastSheetInApp, FindsTheReceiverOverMdnsAndCastsToItFromTheMainWindow)
{
    if (!CastNetns::inside())
        GTEST_SKIP() << "no private network namespace here";
    // Built before the responder because its port goes into the announcement.
    FakeCastReceiver receiver;
    MdnsResponder responder;
    // The row expected below joins md and fn from the txt record into "Chromecast - Salon"; the
    // service name "Chromecast-e2e" does not appear in it.
    ASSERT_TRUE(responder.start({QJsonObject {{"name", "Chromecast-e2e"},
                                              {"port", receiver.port()},
                                              {"txt", QJsonObject {{"md", "Chromecast"}, {"fn", "Salon"}}}}}));

    // The main window as start-up makes it, showing the application frame over a stand-in page.
    QTemporaryDir dir;
    write(dir.filePath("Page.qml"), "import QtQuick\nItem { objectName: \"playerStandIn\" }\n");
    write(dir.filePath("Root.qml"), "import QtQuick\nimport Tesmora\nApplicationFrame { anchors.fill: parent; home: \""
                                        + QUrl::fromLocalFile(dir.filePath("Page.qml")).toString().toUtf8() + "\" }\n");
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    // Declared after the engine, so it is destroyed first, while the engine behind its QML items
    // still exists.
    auto window = std::make_unique<MainWindow>();
    window->resize(1280, 720);
    QQmlComponent root(&engine, QUrl::fromLocalFile(dir.filePath("Root.qml")));
    auto *rootView = qobject_cast<QQuickItem *>(root.create());
    ASSERT_TRUE(rootView) << root.errorString().toStdString();
    window->setRootView(rootView);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Navigator *nav = nullptr;
    // The lookup assigns nav on each try and goes on until the home page has a real item, since
    // page below is taken from it.
    ASSERT_TRUE(waitUntil([&] {
        return (nav = findInTree<Navigator>(window->contentItem())) && nav->current() && nav->current()->item();
    }));
    QQuickItem *page = nav->current()->item();
    EXPECT_EQ(page->objectName(), "playerStandIn");

    // Set before the sheet opens because the search starts with it. The scale is static, hence the
    // reset to 1.0 once the list shows.
    Clock::setTimeScale(0.4); // a 2.8 s search
    spawn(
        ChromecastPickerSheet::openFromPage(page, "https://cdn.example/v/Film.mp4?sig=abc", "", "Yüzüklerin Efendisi"));
    // Looks at the top route afresh on each call. Null means that another route is on top, which
    // is how the close is detected below.
    auto sheetState = [&] {
        Route *top = nav->current();
        return top && top->name() == "chromecastSheet" ? qobject_cast<ChromecastPickerSheetState *>(top->pageState())
                                                       : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return sheetState() && sheetState()->showList(); }, 10000));
    Clock::setTimeScale(1.0);
    const QVariantMap row = sheetState()->deviceRows().value(0).toMap();
    EXPECT_EQ(row.value("displayName").toString(), "Chromecast - Salon");
    EXPECT_EQ(row.value("endpoint").toString(), QStringLiteral("127.0.0.1:%1").arg(receiver.port()));

    // The state can report its list before the view has built the row, so the item is awaited
    // separately.
    QQuickItem *rowItem = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (rowItem = findInTree<QQuickItem>(nav->current()->item(), "deviceRow0")); }));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      rowItem->mapToScene(QPointF(rowItem->width() / 2, rowItem->height() / 2)).toPoint());

    ASSERT_TRUE(waitUntil([&] { return receiver.framesOfType("LOAD").size() == 1; }, 10000));
    const Json load = receiver.framesOfType("LOAD").first().payload;
    // The query string must reach the receiver intact, and the type is still video/mp4 with
    // "?sig=abc" behind the extension.
    EXPECT_EQ(load["media"]["contentId"], "https://cdn.example/v/Film.mp4?sig=abc");
    EXPECT_EQ(load["media"]["contentType"], "video/mp4");
    EXPECT_EQ(load["media"]["metadata"]["title"], "Yüzüklerin Efendisi");
    ASSERT_TRUE(waitUntil([&] { return sheetState() == nullptr; }));
    auto *snacks = nav->snackBarHost();
    ASSERT_TRUE(snacks);
    EXPECT_EQ(snacks->text(), "Gönderildi: Chromecast - Salon");
    EXPECT_EQ(nav->current()->item(), page);
}
