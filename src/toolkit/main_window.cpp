#include "toolkit/main_window.h"

MainWindow::MainWindow(QWindow *parent) : QQuickWindow(parent)
{
    // The window's own size: it holds before the window is first shown, when the content item
    // has none yet.
    connect(this, &QWindow::widthChanged, this, &MainWindow::fitRootView);
    connect(this, &QWindow::heightChanged, this, &MainWindow::fitRootView);
}

MainWindow::~MainWindow()
{
    // The views go before the window they draw into.
    delete _rootView;
}

void MainWindow::setRootView(QQuickItem *view)
{
    if (view == _rootView)
        return;
    delete _rootView;
    _rootView = view;
    if (!view)
        return;
    view->setParent(this);
    view->setParentItem(contentItem());
    fitRootView();
}

void MainWindow::fitRootView()
{
    if (_rootView)
        _rootView->setSize(QSizeF(size()));
}
