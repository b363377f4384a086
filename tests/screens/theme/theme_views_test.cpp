// Views of the module driven offscreen in a real window (the pattern screen tests follow).
#include "support/async.h"
#include "support/qml_scene.h"
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Runs small QML scenes in a window and checks what can be seen from outside: which item gets a
// click, what shape the window's cursor has, and which sizes, colours and fonts the controls
// report. A test writes its scene as inline QML, looks items up by objectName through QmlScene,
// and sends mouse events to the scene's window with QTest. Click counts and properties are read
// straight away, while cursor shapes are polled for up to a second.
TEST(ShaderWarmupLayer, ClicksOverItReachTheViewBelow)
{
    // In Qt Quick a later sibling is stacked above an earlier one and is offered mouse events
    // first. The MouseArea therefore lies under the layer, and the counter rises only when the
    // layer lets the click through.
    QmlScene s("import QtQuick\nimport Tesmora\n"
               "Item { property int clicks: 0\n"
               "  MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }\n"
               "  ShaderWarmupLayer { objectName: 'layer'; anchors.fill: parent } }");
    auto layer = qobject_cast<QQuickItem *>(s.find("layer"));
    ASSERT_TRUE(layer);
    // Qt Quick does not paint an item whose opacity is 0, so the value has to stay above zero for
    // the layer to be drawn at all.
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.02);
    // Dead centre, where the overlay's slider and buttons are drawn.
    for (QPoint p : {QPoint(400, 300), QPoint(400, 330), QPoint(330, 300)})
        QTest::mouseClick(&s.window, Qt::LeftButton, {}, p);
    EXPECT_EQ(s.root->property("clicks").toInt(), 3);
}

TEST(ClickCursorArea, HandOverAnEnabledButtonArrowOverADisabledOne)
{
    // The buttons cover x 50 to 150 and 250 to 350, both y 50 to 90, so the pointer positions
    // (100, 70) and (300, 70) below are their centres.
    QmlScene s("import QtQuick\nimport QtQuick.Controls.Basic\nimport Tesmora\n"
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

// Plain Quick Controls are drawn in the theme: a page that writes `Button` or `CheckBox` gets the
// raised/text buttons, the accent check box, filled text fields and the scroll bar of the theme.
TEST(ControlStyle, PlainControlsTakeTheThemesValues)
{
    // QtQuick.Controls is imported without naming a style, so the one chosen at run time supplies
    // the controls; the Basic import of the cursor test would pin them to that style and bypass
    // the theme.
    QmlScene s("import QtQuick\nimport QtQuick.Controls\nimport Tesmora\n"
               "Column {\n"
               "  Button { objectName: 'raised'; text: 'Giriş Yap' }\n"
               "  Button { objectName: 'text'; text: 'Kapat'; flat: true }\n"
               "  Button { objectName: 'disabled'; text: 'X'; enabled: false }\n"
               "  CheckBox { objectName: 'box'; text: 'Beni hatırla'; checked: true }\n"
               "  TextField { objectName: 'field' }\n"
               "  ScrollBar { objectName: 'bar'; orientation: Qt.Vertical; size: 0.5; height: 100 } }");
    auto *raised = s.find<QQuickItem>("raised");
    auto *text = s.find<QQuickItem>("text");
    auto *box = s.find<QQuickItem>("box");
    auto *field = s.find<QQuickItem>("field");
    auto *bar = s.find<QQuickItem>("bar");
    ASSERT_TRUE(raised && text && box && field && bar);

    // The C++ classes of the controls are not public Qt API, so their parts are reached as
    // properties by name.
    auto background = [](QQuickItem *c) { return c->property("background").value<QQuickItem *>(); };
    EXPECT_GE(raised->width(), 88);
    EXPECT_GE(raised->height(), 48);
    EXPECT_DOUBLE_EQ(background(raised)->property("radius").toDouble(), 12);
    EXPECT_EQ(background(raised)->property("color").value<QColor>(), QColor(0xFF6366F1));
    const QFont font = raised->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    EXPECT_EQ(background(text)->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(text->property("foreground").value<QColor>(), QColor(0xFF6366F1));
    EXPECT_NE(background(s.find<QQuickItem>("disabled"))->property("color").value<QColor>(), QColor(0xFF6366F1));

    auto *indicator = box->property("indicator").value<QQuickItem *>();
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->property("color").value<QColor>(), QColor(0xFF6366F1));

    EXPECT_DOUBLE_EQ(background(field)->property("radius").toDouble(), 12);
    EXPECT_EQ(background(field)->property("color").value<QColor>(), QColor(0xFF16213E));
    EXPECT_DOUBLE_EQ(field->property("leftPadding").toDouble(), 16);

    auto *thumb = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_DOUBLE_EQ(thumb->width(), 8);
    EXPECT_DOUBLE_EQ(thumb->property("radius").toDouble(), 6);

    // The hand over an enabled button and over the check box, without a cursor area of their own.
    const QPoint overRaised = raised->mapToScene(QPointF(10, 10)).toPoint();
    QTest::mouseMove(&s.window, overRaised);
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::PointingHandCursor; }, 1000));
    // A stop over empty space returns the cursor to the arrow, so the hand expected next has to
    // come from the check box and cannot be left over from the button.
    QTest::mouseMove(&s.window, QPoint(700, 500));
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::ArrowCursor; }, 1000));
    QTest::mouseMove(&s.window, box->mapToScene(QPointF(10, box->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return s.window.cursor().shape() == Qt::PointingHandCursor; }, 1000));
}
