#pragma once
#include "toolkit/window_manager.h"

#include <QSet>
#include <QStringList>

// A recording, fail-able window manager for tests. Every call appends its name and arguments to
// `calls` ("show", "setTitle(Tesmora)", "setSize(1280x720)", "setMinimumSize(800x600)",
// "setBackgroundColor(#ff0f0f23)", "setTitleBarStyle(normal,buttons)", "setSkipTaskbar(false)",
// "setFullScreen(true)", ...), then throws PlainException("<name> failed") if its name was given
// to failOn. State (visible, focused, full screen, ...) follows the calls and emits the signals;
// simulate* emit the events a user would cause.
class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    using WindowManager::WindowManager;

    QStringList calls;
    QSet<QString> failing;
    void failOn(const QString &name) { failing.insert(name); }

    bool visible = false, focusedState = false, fullScreen = false, minimizedState = false, maximizedState = false,
         ignoreMouse = false, skipTaskbar = false;
    QSize size {800, 600};
    QSize minimumSize;
    QString title;
    QColor background;

    void simulateMinimize();
    void simulateRestore();
    void simulateFocus(bool focused);
    void simulateResize(QSize size);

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
    void record(const QString &name, const QString &args = {});
};
