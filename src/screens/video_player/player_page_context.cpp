/*
 * Answers where the page stands by asking the toolkit afresh at each call, with nothing cached but
 * a weak pointer to the page. Once the page is destroyed, lookups give null or false and callbacks
 * are dropped. The other queries build on the route lookup.
 */
#include "screens/video_player/player_page_context.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "utils/log.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace {
const QColor kErrorRed = QColor(0xFFD32F2F);
const QColor kWarningOrange = QColor(0xFFFF9800);
} // namespace

Route *PlayerPageContext::route() const
{
    return _page ? Route::of(_page) : nullptr;
}

Navigator *PlayerPageContext::navigator() const
{
    return _page ? Navigator::of(_page) : nullptr;
}

bool PlayerPageContext::shown() const
{
    const Route *r = route();
    return r && r->isMounted();
}

bool PlayerPageContext::isTopPage() const
{
    Route *own = route();
    Navigator *navigator = own ? own->navigator() : nullptr;
    if (!navigator || !own->isMounted())
        return false;
    // Walked from the top down. With the page under a see-through dialog, the dialog is passed
    // over and the page found: true. With an opaque detail page above it, the walk stops there:
    // false.
    const QList<Route *> stack = navigator->routes();
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        if (*it == own)
            return true;
        if ((*it)->opaque())
            return false;
    }
    return false;
}

QQuickWindow *PlayerPageContext::window() const
{
    if (Route *r = route()) {
        // The view's own window comes first; the navigator's serves while the view is not in a
        // window.
        if (r->item() && r->item()->window())
            return r->item()->window();
        if (r->navigator() && r->navigator()->window())
            return r->navigator()->window();
    }
    return nullptr;
}

void PlayerPageContext::afterDrawnFrame(std::function<void()> callback) const
{
    QPointer<QObject> page = _page;
    // Without a page the callback never runs, so code waiting for it needs its own way out, as the
    // hand-over's loop has.
    if (!page)
        return;
    ::afterDrawnFrame(window(), [page, callback = std::move(callback)] {
        // Tests the captured pointer, not the member, because this context may be gone by then.
        if (page)
            callback();
    });
}

void PlayerPageContext::showError(const QString &text) const
{
    if (SnackBarHost *host = _page ? SnackBarHost::of(_page) : nullptr)
        host->showText(text, kErrorRed);
    else
        qCWarning(lcPlayer).noquote() << text;
}

void PlayerPageContext::showWarning(const QString &text) const
{
    // Without a snack bar host the warning is dropped, not logged as an error is.
    if (SnackBarHost *host = _page ? SnackBarHost::of(_page) : nullptr)
        host->showText(text, kWarningOrange, 4000);
}
