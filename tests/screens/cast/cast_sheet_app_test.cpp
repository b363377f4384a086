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
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/toolkit.h"

#include <QFile>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const struct Enter {
    Enter() { CastNetns::enter(); }
} g_enter;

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
    FakeCastReceiver receiver;
    MdnsResponder responder;
    ASSERT_TRUE(responder.start({QJsonObject{{"name", "Chromecast-e2e"}, {"port", receiver.port()},
                                             {"txt", QJsonObject{{"md", "Chromecast"}, {"fn", "Salon"}}}}}));

    // The main window as start-up makes it, showing the application frame over a stand-in page.
    QTemporaryDir dir;
    write(dir.filePath("Page.qml"), "import QtQuick\nItem { objectName: \"playerStandIn\" }\n");
    write(dir.filePath("Root.qml"), "import QtQuick\nimport Tesmora\nApplicationFrame { anchors.fill: parent; home: \""
                                        + QUrl::fromLocalFile(dir.filePath("Page.qml")).toString().toUtf8() + "\" }\n");
    QQmlApplicationEngine engine;
    Toolkit::prepareEngine(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Tesmora/app/Main.qml")));
    ASSERT_FALSE(engine.rootObjects().isEmpty());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    ASSERT_TRUE(window);
    window->resize(1280, 720);
    window->setProperty("rootView", QUrl::fromLocalFile(dir.filePath("Root.qml")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Navigator *nav = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (nav = findInTree<Navigator>(window->contentItem())) && nav->current()
                                    && nav->current()->item(); }));
    QQuickItem *page = nav->current()->item();
    EXPECT_EQ(page->objectName(), "playerStandIn");

    Clock::setTimeScale(0.4); // a 2.8 s search
    spawn(ChromecastPickerSheet::openFromPage(page, "https://cdn.example/v/Film.mp4?sig=abc", "", "Yüzüklerin Efendisi"));
    auto sheetState = [&] {
        Route *top = nav->current();
        return top && top->name() == "chromecastSheet" ? qobject_cast<ChromecastPickerSheetState *>(top->pageState()) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return sheetState() && sheetState()->showList(); }, 10000));
    Clock::setTimeScale(1.0);
    const QVariantMap row = sheetState()->deviceRows().value(0).toMap();
    EXPECT_EQ(row.value("displayName").toString(), "Chromecast - Salon");
    EXPECT_EQ(row.value("endpoint").toString(), QStringLiteral("127.0.0.1:%1").arg(receiver.port()));

    spinFor(50);
    auto *rowItem = findInTree<QQuickItem>(nav->current()->item(), "deviceRow0");
    ASSERT_TRUE(rowItem);
    QTest::mouseClick(window, Qt::LeftButton, {}, rowItem->mapToScene(QPointF(rowItem->width() / 2, rowItem->height() / 2)).toPoint());

    ASSERT_TRUE(waitUntil([&] { return receiver.framesOfType("LOAD").size() == 1; }, 10000));
    const Json load = receiver.framesOfType("LOAD").first().payload;
    EXPECT_EQ(load["media"]["contentId"], "https://cdn.example/v/Film.mp4?sig=abc");
    EXPECT_EQ(load["media"]["contentType"], "video/mp4");
    EXPECT_EQ(load["media"]["metadata"]["title"], "Yüzüklerin Efendisi");
    ASSERT_TRUE(waitUntil([&] { return sheetState() == nullptr; }));
    auto *snacks = nav->snackBarHost();
    ASSERT_TRUE(snacks);
    EXPECT_EQ(snacks->text(), "Gönderildi: Chromecast - Salon");
    EXPECT_EQ(nav->current()->item(), page);
}
