#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <QQuickWindow>

enum class TitleBarStyle { Normal, Hidden };

// What the window manager applies before the window is first shown.
struct WindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<QColor> backgroundColor;
    std::optional<bool> skipTaskbar;
    std::optional<TitleBarStyle> titleBarStyle;
    bool windowButtonVisibility = true;
};

// The main window, as screens and start-up see it. Every call is asynchronous and may fail (it
// then throws). Window events arrive as signals. Start-up installs the real one (QtWindowManager)
// with setInstance; tests install a recording one of their own.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static WindowManager *instance();                // null until one is installed
    static void setInstance(WindowManager *manager); // not owned

    virtual QCoro::Task<void> ensureInitialized() = 0;
    // Once the window is ready to be shown: leaves full screen, unmaximises and restores it,
    // applies the options in a fixed order, then awaits `then` (when given).
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<void>()> then = {});

    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> hide() = 0;
    virtual QCoro::Task<void> focus() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    virtual QCoro::Task<bool> isFocused() = 0;
    virtual QCoro::Task<void> setTitle(QString title) = 0;
    virtual QCoro::Task<void> setSize(QSize size) = 0;
    virtual QCoro::Task<QSize> getSize() = 0;
    virtual QCoro::Task<void> center() = 0;
    virtual QCoro::Task<void> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<void> setBackgroundColor(QColor color) = 0;
    virtual QCoro::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility = true) = 0;
    virtual QCoro::Task<void> setSkipTaskbar(bool skip) = 0;
    virtual QCoro::Task<void> setFullScreen(bool fullScreen) = 0;
    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<void> minimize() = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<void> restore() = 0;
    virtual QCoro::Task<void> maximize() = 0;
    virtual QCoro::Task<void> unmaximize() = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    // Lets mouse events pass through the window (Qt::WindowTransparentForInput).
    virtual QCoro::Task<void> setIgnoreMouseEvents(bool ignore) = 0;
    // Moves the window with the pointer (a system move), for drag strips.
    virtual QCoro::Task<void> startDragging() = 0;

signals:
    void minimized();
    void restored(); // from minimised
    void maximized();
    void unmaximized();
    void focused();
    void blurred();
    void resized(QSize size);
    void enteredFullScreen();
    void leftFullScreen();
};

// The real window manager over the main QQuickWindow. On a Wayland session the compositor places
// windows and keeps the taskbar: centring and skip-taskbar are skipped there (with a debug line),
// and since a Wayland client is never told that it was minimised or restored, the minimised state
// is the one this manager asked for, ended by a restore or by the window being activated again.
class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QObject *parent = nullptr);
    void attach(QQuickWindow *window);
    QQuickWindow *window() const { return _window; }

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> hide() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<bool> isFocused() override;
    QCoro::Task<void> setTitle(QString title) override;
    QCoro::Task<void> setSize(QSize size) override;
    QCoro::Task<QSize> getSize() override;
    QCoro::Task<void> center() override;
    QCoro::Task<void> setMinimumSize(QSize size) override;
    QCoro::Task<void> setBackgroundColor(QColor color) override;
    QCoro::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) override;
    QCoro::Task<void> setSkipTaskbar(bool skip) override;
    QCoro::Task<void> setFullScreen(bool fullScreen) override;
    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<void> minimize() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<void> restore() override;
    QCoro::Task<void> maximize() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> setIgnoreMouseEvents(bool ignore) override;
    QCoro::Task<void> startDragging() override;

private:
    QQuickWindow &win(); // throws when no window is attached
    bool onWayland() const;
    void onStateChanged(Qt::WindowStates state);
    void endMinimized();
    QPointer<QQuickWindow> _window;
    Qt::WindowStates _lastState = Qt::WindowNoState;
    bool _wasActive = false;
    bool _minimizedOnWayland = false;
    QSize _sizeBeforeFullScreen;
};
