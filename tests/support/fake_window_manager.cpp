/*
 * Imitates a window by keeping its state in plain fields. Each overridden method first passes
 * through record, which logs the call and may throw, and only then changes state, so a failing
 * call leaves the fields as they were and emits nothing. Where a method emits a signal, it does so
 * only on a real change. The simulate functions skip the log and the failure check and emit each
 * time.
 */
#include "support/fake_window_manager.h"

#include "utils/errors.h"

namespace {
QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}
} // namespace

void FakeWindowManager::record(const QString &name, const QString &args)
{
    // Empty arguments leave the bare name, so setTitle with an empty title is logged as
    // "setTitle".
    calls.append(args.isEmpty() ? name : QStringLiteral("%1(%2)").arg(name, args));
    // Logged before the throw, so failed calls show up in calls too. The throw happens inside the
    // calling coroutine, so the test meets it when it awaits the task.
    if (failing.contains(name))
        throw PlainException(name + QStringLiteral(" failed"));
}

void FakeWindowManager::simulateMinimize()
{
    // The field is set before the signal, so a slot that asks for the state sees the new value.
    minimizedState = true;
    emit minimized();
}

void FakeWindowManager::simulateRestore()
{
    minimizedState = false;
    emit restored();
}

void FakeWindowManager::simulateFocus(bool f)
{
    focusedState = f;
    // emit expands to nothing; the conditional simply calls one of the two signals.
    emit f ? focused() : blurred();
}

void FakeWindowManager::simulateResize(QSize s)
{
    size = s;
    emit resized(s);
}

QCoro::Task<void> FakeWindowManager::ensureInitialized()
{
    record("ensureInitialized");
    co_return;
}

QCoro::Task<void> FakeWindowManager::show()
{
    record("show");
    // Showing emits no signal and doesn't give focus; focusedState changes only through focus() or
    // simulateFocus().
    visible = true;
    co_return;
}

QCoro::Task<void> FakeWindowManager::hide()
{
    record("hide");
    visible = false;
    co_return;
}

QCoro::Task<void> FakeWindowManager::focus()
{
    record("focus");
    if (!focusedState) {
        focusedState = true;
        emit focused();
    }
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isVisible()
{
    record("isVisible");
    co_return visible;
}

QCoro::Task<bool> FakeWindowManager::isFocused()
{
    record("isFocused");
    co_return focusedState;
}

QCoro::Task<void> FakeWindowManager::setTitle(QString t)
{
    record("setTitle", t);
    title = t;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setSize(QSize s)
{
    record("setSize", sizeText(s));
    // Asking for the current size is logged but emits nothing: setSize(800x600) on a new fake
    // raises no resized signal.
    if (s != size) {
        size = s;
        emit resized(s);
    }
    co_return;
}

QCoro::Task<QSize> FakeWindowManager::getSize()
{
    record("getSize");
    co_return size;
}

QCoro::Task<void> FakeWindowManager::center()
{
    record("center");
    co_return;
}

QCoro::Task<void> FakeWindowManager::setMinimumSize(QSize s)
{
    record("setMinimumSize", sizeText(s));
    // Only stored. setSize doesn't clamp to it, so a smaller size still goes through.
    minimumSize = s;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setBackgroundColor(QColor c)
{
    // HexArgb puts alpha first: opaque red is logged as "#ffff0000".
    record("setBackgroundColor", c.name(QColor::HexArgb));
    background = c;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setTitleBarStyle(TitleBarStyle style, bool buttons)
{
    // The style is only logged, not kept in a field, so a test has to check it through calls.
    record("setTitleBarStyle", QStringLiteral("%1,%2").arg(style == TitleBarStyle::Normal ? "normal" : "hidden",
                                                           buttons ? "buttons" : "nobuttons"));
    co_return;
}

QCoro::Task<void> FakeWindowManager::setSkipTaskbar(bool skip)
{
    record("setSkipTaskbar", skip ? "true" : "false");
    skipTaskbar = skip;
    co_return;
}

QCoro::Task<void> FakeWindowManager::setFullScreen(bool f)
{
    record("setFullScreen", f ? "true" : "false");
    if (f != fullScreen) {
        fullScreen = f;
        emit f ? enteredFullScreen() : leftFullScreen();
    }
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isFullScreen()
{
    record("isFullScreen");
    co_return fullScreen;
}

QCoro::Task<void> FakeWindowManager::minimize()
{
    record("minimize");
    // The guard sits here because simulateMinimize emits even when the window is already
    // minimized.
    if (!minimizedState)
        simulateMinimize();
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isMinimized()
{
    record("isMinimized");
    co_return minimizedState;
}

QCoro::Task<void> FakeWindowManager::restore()
{
    record("restore");
    if (minimizedState)
        simulateRestore();
    co_return;
}

QCoro::Task<void> FakeWindowManager::maximize()
{
    record("maximize");
    if (!maximizedState) {
        // Neither size nor minimizedState follows, and no resized signal is sent.
        maximizedState = true;
        emit maximized();
    }
    co_return;
}

QCoro::Task<void> FakeWindowManager::unmaximize()
{
    record("unmaximize");
    if (maximizedState) {
        maximizedState = false;
        emit unmaximized();
    }
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isMaximized()
{
    record("isMaximized");
    co_return maximizedState;
}

QCoro::Task<void> FakeWindowManager::setIgnoreMouseEvents(bool ignore)
{
    record("setIgnoreMouseEvents", ignore ? "true" : "false");
    ignoreMouse = ignore;
    co_return;
}

QCoro::Task<void> FakeWindowManager::startDragging()
{
    record("startDragging");
    co_return;
}
