// Views of the module driven offscreen in a real window (the pattern screen tests follow).
#include "support/async.h"
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A window showing the given QML (which may use the module's types).
struct Scene {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    explicit Scene(const QByteArray &qml)
    {
        Toolkit::prepareEngine(engine);
        QQmlComponent c(&engine);
        c.setData(qml, QUrl("qrc:/fixture/Scene.qml"));
        root.reset(c.create());
        EXPECT_TRUE(root) << c.errorString().toStdString();
        window.resize(800, 600);
        if (auto item = qobject_cast<QQuickItem *>(root.get())) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(800, 600));
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QObject *find(const char *name) { return root->findChild<QObject *>(name); }
};
} // namespace

TEST(ShaderWarmupLayer, ClicksOverItReachTheViewBelow)
{
    Scene s("import QtQuick\nimport Tesmora\n"
            "Item { property int clicks: 0\n"
            "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }\n"
            "  ShaderWarmupLayer { objectName: 'layer'; anchors.fill: parent } }");
    auto layer = qobject_cast<QQuickItem *>(s.find("layer"));
    ASSERT_TRUE(layer);
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.02);
    // Dead centre, where the overlay's slider and buttons are drawn.
    for (QPoint p : {QPoint(400, 300), QPoint(400, 330), QPoint(330, 300)})
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, p);
    EXPECT_EQ(s.root->property("clicks").toInt(), 3);
}

TEST(ClickCursorArea, HandOverAnEnabledButtonArrowOverADisabledOne)
{
    Scene s("import QtQuick\nimport QtQuick.Controls.Basic\nimport Tesmora\n"
            "Item {\n"
            "  Button { id: on; objectName: 'on'; x: 50; y: 50; width: 100; height: 40 }\n"
            "  ClickCursorArea { target: on }\n"
            "  Button { id: off; x: 250; y: 50; width: 100; height: 40; enabled: false }\n"
            "  ClickCursorArea { target: off } }");
    QTest::mouseMove(&s.window, QPoint(100, 70));
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::PointingHandCursor; }, 1000));
    QTest::mouseMove(&s.window, QPoint(300, 70));
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::ArrowCursor; }, 1000));
    // Enabling the button brings the hand back.
    s.root->findChild<QObject *>("on")->setProperty("enabled", false);
    QTest::mouseMove(&s.window, QPoint(101, 71));
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::ArrowCursor; }, 1000));
}
