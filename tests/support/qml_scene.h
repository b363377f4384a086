#pragma once
// A window showing one QML view of the module, for screen tests (offscreen unless XVFB).
//   QmlScene s(QUrl("qrc:/Tesmora/screens/auth/LoginScreen.qml"), {{"message", "x"}});
//   ASSERT_TRUE(s.item);  QTest::mouseClick(&s.window, Qt::LeftButton, {}, QPoint(10, 10));
// Or inline QML that uses the module's types: QmlScene s("import QtQuick\nimport Tesmora\n...").
// The module's files live at qrc:/Tesmora/<path under src/>.
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The first object named `name` under `from`: QObject children, then (for items) child items.
inline QObject *findNamed(QObject *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QObject *c : from->children())
        if (auto *f = findNamed(c, name))
            return f;
    if (auto *item = qobject_cast<QQuickItem *>(from))
        for (QQuickItem *c : item->childItems())
            if (auto *f = findNamed(c, name))
                return f;
    return nullptr;
}

struct QmlScene {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;
    QQuickItem *item = nullptr;

    explicit QmlScene(const QUrl &url, const QVariantMap &properties = {}, QSize size = {800, 600})
    {
        Toolkit::prepareEngine(engine);
        QQmlComponent c(&engine, url);
        show(c, properties, size);
    }
    explicit QmlScene(const QByteArray &qml, QSize size = {800, 600})
    {
        Toolkit::prepareEngine(engine);
        QQmlComponent c(&engine);
        c.setData(qml, QUrl("qrc:/fixture/Scene.qml"));
        show(c, {}, size);
    }
    template<typename T = QObject> T *find(const char *objectName) const
    {
        return root ? root->findChild<T *>(QString::fromLatin1(objectName)) : nullptr;
    }

private:
    void show(QQmlComponent &c, const QVariantMap &properties, QSize size)
    {
        root.reset(c.createWithInitialProperties(properties));
        EXPECT_TRUE(root) << c.errorString().toStdString();
        window.resize(size);
        item = qobject_cast<QQuickItem *>(root.get());
        if (item) {
            item->setParentItem(window.contentItem());
            item->setSize(QSizeF(size));
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};
