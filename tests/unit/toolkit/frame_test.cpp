// Loads the module's own QML offscreen: the way screen tests load theirs.
#include "support/async.h"
#include "support/frames.h"
#include "theme/app_theme.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"
#include "utils/clock.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// The error hook is set before the engine is prepared, so what goes wrong while preparing or
// creating the frame lands in the list; the frame must load with none.
TEST(ApplicationFrame, LoadsFromTheModuleWithNavigatorSnackBarHostAndTheme)
{
    QStringList warnings;
    Toolkit::setErrorHook([&](const QString &d, const QString &) { warnings << d; });
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent frame(&engine, QUrl("qrc:/Tesmora/toolkit/ApplicationFrame.qml"));
    std::unique_ptr<QObject> root(frame.create());
    // The hook holds a reference to the local list, so it is cleared before the first ASSERT,
    // which returns from the test at once when it fails.
    Toolkit::setErrorHook({});
    ASSERT_TRUE(root) << frame.errorString().toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();

    auto nav = root->property("navigator").value<Navigator *>();
    auto host = root->property("snackBarHost").value<SnackBarHost *>();
    ASSERT_TRUE(nav && host);
    EXPECT_EQ(nav->snackBarHost(), host);
    EXPECT_EQ(root->property("background").value<QColor>(), QColor(0xFF0F0F23));

    // A state object on a pushed page finds the frame's snack-bar host.
    auto *state = new QObject;
    // The test never deletes the state: it goes with the route that received it.
    nav->push(Route::named("page", state));
    EXPECT_EQ(SnackBarHost::of(state), host);
}

// The tests' environment asks for the Basic style (QT_QUICK_CONTROLS_STYLE=Basic): the module's
// own style must still be the one a page's plain `import QtQuick.Controls` gets.
TEST(ApplicationFrame, PlainControlsDrawInTheModuleStyleWhateverTheEnvironmentAsks)
{
    // Declared first so that it is destroyed last: the component and the object made from it need
    // a living engine.
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent button(&engine);
    // The source is given inline, so the URL loads nothing; it names the document in errors and is
    // the base for relative references.
    button.setData("import QtQuick.Controls\nButton { text: \"Play\" }", QUrl("qrc:/probe/PlainButton.qml"));
    std::unique_ptr<QObject> made(button.create());
    ASSERT_TRUE(made) << button.errorString().toStdString();
    // `foreground` is the style's own property; Basic's button is also lower than the theme's.
    EXPECT_TRUE(made->property("foreground").isValid());
    EXPECT_GE(made->property("implicitHeight").toReal(), AppTheme::darkTheme().buttonMinHeight);
}

// At about 80 ms the first bar's time is up while the second still has some 420 ms left, so a bar
// seen just after firstEnd has fired can only be there if the first timer was dropped.
TEST(SnackBarHost, ANewSnackBarReplacesTheShownOneAndKeepsItsOwnDuration)
{
    SnackBarHost host;
    // The fields go by position: text, background, duration in milliseconds, then the action's
    // label and callback, both empty here.
    host.show({"first", QColor(0xFFD32F2F), 80, {}, {}});
    EXPECT_TRUE(host.isShown());
    // A timer of the first one's length, started after it: it fires past the first one's end.
    QTimer firstEnd;
    firstEnd.setSingleShot(true);
    Clock::start(firstEnd, std::chrono::milliseconds(80));
    host.show({"second", QColor(0xFF323232), 500, {}, {}});
    EXPECT_EQ(host.text(), "second");
    ASSERT_TRUE(waitUntil([&] { return !firstEnd.isActive(); }, 1000));
    EXPECT_TRUE(host.isShown()) << "the replaced bar's timer must not hide the new one";
    EXPECT_TRUE(waitUntil([&] { return !host.isShown(); }, 1000));
    EXPECT_TRUE(host.text().isEmpty());
}

TEST(SnackBarHost, ActionRunsOnceAndHides)
{
    SnackBarHost host;
    int runs = 0;
    // With 4000 ms to run, the bar cannot time out during the test, so only the action can have
    // hidden it. The second trigger finds no action left and must do nothing.
    host.show({"saved", QColor(Qt::black), 4000, "Geri al", [&] { ++runs; }});
    EXPECT_TRUE(host.hasAction());
    host.triggerAction();
    host.triggerAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(host.isShown());
}

TEST(AppTheme, SingletonServesPaletteTextRolesAndCursorToQml)
{
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent c(&engine);
    // The theme values are bound to typed properties of a plain object, because C++ can then read
    // them by name without knowing how the singleton is registered.
    c.setData("import QtQuick\nimport Tesmora\n"
              "QtObject { property color muted: AppTheme.bodySmall.color\n"
              "  property int big: AppTheme.displayLarge.size\n"
              "  property int weight: AppTheme.displayLarge.weight\n"
              "  property int off: AppTheme.clickCursor(false)\n"
              "  property int on: AppTheme.clickCursor(true) }",
              QUrl("qrc:/fixture/Theme.qml"));
    std::unique_ptr<QObject> o(c.create());
    ASSERT_TRUE(o) << c.errorString().toStdString();
    EXPECT_EQ(o->property("muted").value<QColor>(), QColor(0xFF94A3B8));
    EXPECT_EQ(o->property("big").toInt(), 32);
    EXPECT_EQ(o->property("weight").toInt(), 700);
    EXPECT_EQ(o->property("off").toInt(), int(Qt::ArrowCursor));
    EXPECT_EQ(o->property("on").toInt(), int(Qt::PointingHandCursor));
}

// A floating bar is inset by its margin with rounded corners, draws its leading icon, and cuts its
// text at the maximum number of lines; a plain bar spans the frame's width without an icon.
TEST(SnackBarView, DrawsFloatingBarsWithIconWeightAndLineLimit)
{
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent frame(&engine, QUrl("qrc:/Tesmora/toolkit/ApplicationFrame.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(frame.create()));
    ASSERT_TRUE(root) << frame.errorString().toStdString();
    QQuickWindow window;
    window.resize(800, 600);
    // This sets the visual parent only; the unique_ptr still owns the frame. Nothing sizes the
    // frame to the window, hence the explicit size on the next line, from which the expected
    // geometry follows.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(800, 600));
    window.show();
    auto host = root->property("snackBarHost").value<SnackBarHost *>();
    ASSERT_TRUE(host);
    // Searches the whole object tree by objectName and gives null when there is no match, so the
    // results are asserted before use.
    auto find = [&](const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); };

    SnackBar bar;
    // Sixty copies of 21 characters make 1260, far more than five lines can hold in a strip 768
    // pixels wide.
    bar.text = QString("Bağlantı kurulamadı. ").repeated(60);
    bar.background = QColor(0xFFC62828);
    bar.icon = "warning";
    bar.weight = 600;
    bar.floating = true;
    bar.margin = 16;
    bar.maxLines = 5;
    host->show(bar);
    // Positions and line counts are read only after a frame, when bindings and text layout have
    // settled.
    ASSERT_TRUE(waitForFrame(window));
    QQuickItem *strip = find("snackBar");
    QQuickItem *text = find("snackBarText");
    QQuickItem *icon = find("snackBarIcon");
    ASSERT_TRUE(strip && text && icon);
    EXPECT_TRUE(strip->isVisible());
    // Across: 16 + 768 + 16 = 800. Down: the lower edge lies at 600 - 16 = 584.
    EXPECT_DOUBLE_EQ(strip->x(), 16);
    EXPECT_DOUBLE_EQ(strip->width(), 800 - 32);
    EXPECT_DOUBLE_EQ(strip->y() + strip->height(), 600 - 16);
    EXPECT_GT(strip->property("radius").toDouble(), 0);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(text->property("lineCount").toInt(), 5);
    EXPECT_TRUE(text->property("truncated").toBool());
    // The numeric weight 600 is DemiBold on Qt 6's scale.
    EXPECT_EQ(text->property("font").value<QFont>().weight(), QFont::DemiBold);

    // Only text, colour and duration are given, so icon, margin and rounding must fall back to
    // their defaults; nothing may carry over from the floating bar. The same three items are
    // checked again, so the view reuses them.
    host->showText("Kaydedildi", QColor(0xFF323232), 4000);
    ASSERT_TRUE(waitForFrame(window));
    EXPECT_DOUBLE_EQ(strip->x(), 0);
    EXPECT_DOUBLE_EQ(strip->width(), 800);
    EXPECT_DOUBLE_EQ(strip->property("radius").toDouble(), 0);
    EXPECT_LT(strip->height(), 100) << "a one-line bar covers only the bottom of the frame";
    EXPECT_FALSE(icon->isVisible());
    EXPECT_FALSE(text->property("truncated").toBool());
}
