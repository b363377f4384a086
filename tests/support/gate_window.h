#pragma once
// The program's view tree from the update gate on (what the splash hands over to) in a real
// window of its own, without the rest of the start-up: for end-to-end tests that sign in and walk
// the pages while the test body keeps the event loop. The window has the program's window
// manager; it follows full screen. Finding, clicking and typing go through the window.
//   GateWindow app;  ASSERT_TRUE(app.waitFor("loginScreen"));  app.typeInto("emailField", email);
#include "support/async.h"
#include "support/find_item.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

struct GateWindow {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    QtWindowManager windowManager;

    explicit GateWindow(QSize size = {1280, 720})
    {
        Toolkit::prepareEngine(engine);
        QQmlComponent component(&engine, QUrl("qrc:/Tesmora/app/UpdateGate.qml"));
        root.reset(qobject_cast<QQuickItem *>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        if (root) {
            root->setParentItem(window->contentItem());
            root->setSize(QSizeF(size));
            QObject::connect(window.get(), &QQuickWindow::widthChanged, root.get(),
                             [this] { root->setWidth(window->width()); });
            QObject::connect(window.get(), &QQuickWindow::heightChanged, root.get(),
                             [this] { root->setHeight(window->height()); });
        }
        windowManager.attach(window.get());
        WindowManager::setInstance(&windowManager);
        window->show();
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    ~GateWindow()
    {
        WindowManager::setInstance(nullptr);
        root.reset();
        window.reset();
        // What the view tree's end posted (deferred deletes) is done before the next test's set-up.
        settle();
    }
    GateWindow(const GateWindow &) = delete;
    GateWindow &operator=(const GateWindow &) = delete;

    // The first visible item of that name in the window, or null.
    QQuickItem *shown(const QString &name) const { return findShownItem(window->contentItem(), name); }
    bool waitFor(const QString &name, int timeoutMs = 15000) const
    {
        return waitUntil([&] { return shown(name) != nullptr; }, timeoutMs);
    }
    // A left click at the item's centre (a null item fails the test).
    void click(QQuickItem *item) const
    {
        if (!item) {
            ADD_FAILURE() << "click: no item";
            return;
        }
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void click(const QString &name) const
    {
        if (!shown(name))
            ADD_FAILURE() << "click: nothing shown named " << name.toStdString();
        click(shown(name));
    }
    // Clicks into the text input of the form field named `field` and types `text` (Latin-1).
    void typeInto(const QString &field, const QString &text) const
    {
        QQuickItem *f = shown(field);
        auto *input = f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
        if (!input) {
            ADD_FAILURE() << "no input in the field " << field.toStdString();
            return;
        }
        click(input);
        for (QChar ch : text)
            QTest::keyClick(window.get(), ch.toLatin1());
    }
    // The text in the form field's input (empty when there is none).
    QString fieldText(const QString &field) const
    {
        QQuickItem *f = shown(field);
        auto *input = f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
        return input ? input->property("text").toString() : QString();
    }
    // Signs in with `email` and `password` through the login form; true once the home page is shown.
    bool signIn(const QString &email, const QString &password) const
    {
        typeInto(QStringLiteral("emailField"), email);
        typeInto(QStringLiteral("passwordField"), password);
        click(QStringLiteral("loginButton"));
        return waitFor(QStringLiteral("homeScreen"));
    }
};
