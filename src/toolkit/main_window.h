#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

// The main window: hidden until the splash shows it, with one root view that fills it. It is made
// in C++ rather than from a QML file, so that neither the window nor the splash's first frame waits
// for the QML engine to import a module.
class MainWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWindow *parent = nullptr);
    ~MainWindow() override;

    // Makes `view` the root of the view tree; the window owns it and deletes the one before.
    void setRootView(QQuickItem *view);

private:
    void fitRootView();
    QPointer<QQuickItem> _rootView;
};
