/*
 * Keeps the one current snack bar and the single-shot timer that hides it, and emits one signal
 * for all properties whenever the bar is replaced or hidden.
 */
#include "toolkit/snack_bar_host.h"

#include "utils/clock.h"
#include "toolkit/navigator.h"

SnackBarHost::SnackBarHost(QQuickItem *parent) : QQuickItem(parent)
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &SnackBarHost::hide);
}

void SnackBarHost::show(SnackBar bar)
{
    _timer.stop();
    _current = std::move(bar);
    _shown = true;
    // A duration of 0 or less starts no timer: the bar stays until it is replaced or hidden.
    if (_current.durationMs > 0)
        Clock::start(_timer, std::chrono::milliseconds(_current.durationMs));
    emit changed();
}

void SnackBarHost::showText(const QString &text, const QColor &background, int durationMs)
{
    SnackBar bar;
    bar.text = text;
    bar.background = background;
    bar.durationMs = durationMs;
    show(std::move(bar));
}

void SnackBarHost::hide()
{
    _timer.stop();
    if (!_shown)
        return;
    _shown = false;
    _current = SnackBar {};
    emit changed();
}

void SnackBarHost::triggerAction()
{
    if (!_shown || _current.actionLabel.isEmpty())
        return;
    // Copied first because hide() resets _current. Hiding before the call lets the action show a
    // new snack bar that is not closed at once.
    auto action = _current.onAction;
    hide();
    if (action)
        action();
}

SnackBarHost *SnackBarHost::of(const QObject *object)
{
    if (auto nav = Navigator::of(object); nav && nav->snackBarHost())
        return nav->snackBarHost();
    for (const QObject *o = object; o;) {
        if (auto h = qobject_cast<SnackBarHost *>(const_cast<QObject *>(o)))
            return h;
        auto item = qobject_cast<const QQuickItem *>(o);
        // Climbs by visual parent where there is one, otherwise by QObject parent, so non-visual
        // objects can find the host too.
        o = item && item->parentItem() ? item->parentItem() : o->parent();
    }
    return nullptr;
}
