/*
 * Puts a test's engine behind a provider, loads a page on it in a real window, and lets the test
 * find items by object name and click them with mouse events. SetUp builds the provider but no
 * window, so show() has to run before page(), item() or a click, and it also fills navigator and
 * snacks. Teardown goes the other way: window, then provider, then the base fixture.
 */
#pragma once
// An application frame whose first page is the downloads page, over an isolated engine registered
// as the root's DownloadProvider, with a loopback file host for the transfers.
#include "download_fixture.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "screens/downloads/downloads_screen.h"
#include "support/find_item.h"
#include "support/frames.h"
#include "support/qml_scene.h"
#include "toolkit/known_folders.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"

class DownloadsScene : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        // The lambda captures this and reads dir at each call, so TearDown has to take it off
        // again.
        KnownFolders::setOverride(KnownFolders::Folder::Downloads, [this] { return dir.path() + "/Downloads"; });
        states = std::make_unique<AppStates>();
        states->registerState("DownloadProvider", [this](QObject *p) { return new DownloadProvider(engine.get(), p); });
        provider = qobject_cast<DownloadProvider *>(states->get("DownloadProvider"));
    }
    void TearDown() override
    {
        // The window goes while the provider and the engine its page uses still exist; settle()
        // runs before those go too.
        scene.reset();
        settle();
        states.reset();
        KnownFolders::setOverride(KnownFolders::Folder::Downloads, {});
        DownloadFixture::TearDown();
    }
    // The frame with `page` as its first page (the downloads page by default).
    void show(const char *page = "qrc:/Tesmora/screens/downloads/DownloadsScreen.qml")
    {
        scene = std::make_unique<QmlScene>(QByteArray("import QtQuick\nimport Tesmora\nApplicationFrame { home: \"")
                                               + page + "\" }",
                                           QSize(1100, 800));
        navigator = findInTree<Navigator>(scene->root.get());
        snacks = findInTree<SnackBarHost>(scene->root.get());
        // A failed ASSERT here leaves show() only; the calling test carries on.
        ASSERT_TRUE(navigator && snacks);
        ASSERT_TRUE(waitUntil([&] { return navigator->current() && navigator->current()->item(); }));
    }
    DownloadsScreenState *page() const { return findInTree<DownloadsScreenState>(scene->root.get()); }
    // Several cards or tabs can share an object name. The first visible match in depth-first order
    // wins, and nullptr means none is visible.
    QQuickItem *item(const QString &name) const
    {
        QList<QQuickItem *> all;
        collect(scene->window.contentItem(), name, all);
        for (QQuickItem *i : all)
            if (i->isVisible())
                return i;
        return nullptr;
    }
    static void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
    {
        if (from->objectName() == name)
            out.append(from);
        for (QQuickItem *c : from->childItems())
            collect(c, name, out);
    }
    void click(QQuickItem *i)
    {
        ASSERT_TRUE(i);
        QTest::mouseClick(&scene->window, Qt::LeftButton, {},
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    bool clickWhenShown(const QString &name, int ms = 5000)
    {
        if (!waitUntil([&] { return item(name) != nullptr; }, ms))
            return false;
        if (!waitForFrame(scene->window)) // laid out where it is drawn
            return false;
        // Looked up again, because the item found before the frame may have been replaced since.
        click(item(name));
        return true;
    }

    std::unique_ptr<AppStates> states;
    DownloadProvider *provider = nullptr;
    std::unique_ptr<QmlScene> scene;
    Navigator *navigator = nullptr;
    SnackBarHost *snacks = nullptr;
};
