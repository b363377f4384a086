/*
 * Opens see-through routes over the page and remembers them by weak pointer, so a deleted dialog
 * reads as null. Pushing ends in adopting, which records the route, gives it the keys and fires
 * the hooks. The queries and the closing work from that same list.
 */
#include "screens/video_player/player_dialog_stack.h"
#include "toolkit/navigator.h"

#include <QQuickItem>
#include <QTimer>
#include <QUrl>

Route *PlayerDialogStack::push(QObject *dialogState, const QString &name, const QString &source)
{
    Navigator *navigator = _page ? Navigator::of(_page) : nullptr;
    if (!navigator || !_hooks.mayOpen()) {
        // The state belongs to this call even on refusal, so after a null result the caller must
        // not touch it.
        delete dialogState;
        return nullptr;
    }
    Route::Options o;
    o.name = name;
    o.source = QUrl(source);
    o.state = dialogState;
    o.opaque = false;
    auto *route = new Route(std::move(o));
    navigator->push(route);
    adopt(route);
    return route;
}

void PlayerDialogStack::adopt(Route *route)
{
    _dialogs << QPointer<Route>(route);
    // The keys are the topmost one's: a view built before it entered the window could not take
    // them itself, and the page's key listener would keep them.
    if (QQuickItem *view = route->item())
        view->forceActiveFocus();
    _hooks.opened();
    QObject::connect(route, &Route::left, _page, [this] { _hooks.closed(); });
}

bool PlayerDialogStack::anyOpen() const
{
    // A closed dialog keeps its entry until closeAll, hence the mounted check.
    for (const QPointer<Route> &dialog : _dialogs)
        if (dialog && dialog->isMounted())
            return true;
    return false;
}

bool PlayerDialogStack::owns(const Route *route) const
{
    for (const QPointer<Route> &dialog : _dialogs)
        if (route && dialog == route)
            return true;
    return false;
}

void PlayerDialogStack::closeAll()
{
    for (const QPointer<Route> &dialog : std::as_const(_dialogs))
        if (dialog && dialog->isMounted())
            QTimer::singleShot(0, dialog.data(), [dialog] {
                if (dialog && dialog->isMounted() && dialog->navigator())
                    dialog->navigator()->removeRoute(dialog);
            });
    // Cleared before the queued removals run: anyOpen and owns answer false at once.
    _dialogs.clear();
}
