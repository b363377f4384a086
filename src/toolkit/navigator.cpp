/*
 * Keeps a stack of routes, builds their views from QML and completes a route's future when it
 * leaves. A new route first passes through adopt(), which takes ownership and builds the view, and
 * only then enters the stack. A leaving route is taken off the stack first; then visibility is
 * recomputed, stack signals go out, observers are told, and finish() completes it last. Observers
 * therefore see the new stack while the leaving route is still mounted. Destroying the navigator
 * deletes the routes left on it at once, without telling observers or emitting `left`.
 */
#include "toolkit/navigator.h"

#include "toolkit/frame_callbacks.h"
#include "toolkit/network_images.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

// ---- Route

Route::Route(Options options) : _options(std::move(options))
{
    if (_options.state) {
        _state = _options.state;
        _state->setParent(this);
    }
}

Route::~Route()
{
    // The view goes before the state object it binds to (children die in creation order, and the
    // state came first): a page's bindings never see its state gone.
    delete _item.data();
    // A route deleted while still waited for (its navigator went away) still completes.
    if (!_completion->done) {
        // The result stays an invalid QVariant here. Futures share the completion, so a resumed
        // waiter can still read it after the route is gone.
        _completion->done = true;
        auto waiters = std::move(_completion->waiters);
        for (auto h : waiters)
            QTimer::singleShot(0, [h] { h.resume(); });
    }
}

Route *Route::page(QUrl source, QObject *state, QVariantMap properties, QString name)
{
    Options o;
    // Without a name the file name serves: a source ending in /Home.qml gives "Home.qml". It must
    // be read before `source` is moved from.
    o.name = name.isEmpty() ? source.fileName() : std::move(name);
    o.source = std::move(source);
    o.state = state;
    o.properties = std::move(properties);
    return new Route(std::move(o));
}

Route *Route::named(QString name, QObject *state)
{
    Options o;
    o.name = std::move(name);
    o.state = state;
    return new Route(std::move(o));
}

// adopt() mounts a route before it enters the stack, so this is still false while the view is
// being created; push() and pushReplacement() emit currentChanged once it has turned true.
bool Route::isCurrent() const
{
    return _mounted && _navigator && _navigator->current() == this;
}

namespace {
Route *routeAlongParents(const QObject *object)
{
    for (const QObject *o = object; o; o = o->parent())
        if (auto r = qobject_cast<Route *>(const_cast<QObject *>(o)))
            return r;
    return nullptr;
}
} // namespace

Route *Route::of(const QObject *object)
{
    // Along QObject parents first (state object or page item -> route), then along item parents
    // (delegates and popups whose QObject parent lies elsewhere).
    if (auto r = routeAlongParents(object))
        return r;
    auto item = qobject_cast<const QQuickItem *>(object);
    // Each visual ancestor gets its own walk along QObject parents, because the route may be the
    // QObject parent of any one of them.
    for (const QQuickItem *i = item ? item->parentItem() : nullptr; i; i = i->parentItem())
        if (auto r = routeAlongParents(i))
            return r;
    return nullptr;
}

void closeRouteOf(const QObject *object)
{
    Route *route = Route::of(object);
    // A route keeps its navigator pointer after leaving, so the mounted check is what turns away a
    // page that has already left and only awaits deletion.
    if (!route || !route->isMounted() || !route->navigator())
        return;
    Navigator *nav = route->navigator();
    if (nav->current() == route)
        nav->pop();
    else
        nav->removeRoute(route);
}

// ---- Navigator

Navigator::Navigator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

Navigator::~Navigator()
{
    // The flag is shared by all navigators, so it must not stay on after the one that raised it is
    // gone.
    if (_releasingPictures)
        NetworkImages::setCoveredReleased(false);
    // Emptying the member first makes current() null and depth() 0 for code that runs while the
    // pages are destroyed, top page first.
    auto stack = std::move(_stack);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        (*it)->_mounted = false;
        delete *it;
    }
}

template<typename F> void Navigator::notify(F &&f)
{
    // The second lookup skips an observer that an earlier one removed during this round; one added
    // during the round hears only of later changes.
    auto observers = _observers; // an observer may remove itself
    for (auto o : observers)
        if (std::find(_observers.begin(), _observers.end(), o) != _observers.end())
            f(o);
}

// Takes a route that was never on a navigator: `_navigator` is not cleared on leaving, so a route
// cannot be pushed a second time. Owner and mounted flag are set before createView() because page
// code already runs during creation.
void Navigator::adopt(Route *route)
{
    Q_ASSERT(route && !route->_navigator);
    route->setParent(this);
    route->_navigator = this;
    route->_mounted = true;
    createView(route);
}

void Navigator::finish(Route *route, const QVariant &result)
{
    route->_mounted = false;
    if (route->_item)
        route->_item->setVisible(false);
    auto c = route->_completion;
    // Marking it done keeps the route's destructor from completing it a second time.
    c->done = true;
    c->result = result;
    auto waiters = std::move(c->waiters);
    c->waiters.clear();
    // Waiters resume on a later turn, never inside the navigation call that made the page leave.
    for (auto h : waiters)
        QTimer::singleShot(0, [h] { h.resume(); });
    emit route->left(result);
    emit route->currentChanged();
    // Deletion is deferred because the call may come from the page's own code, such as a button
    // handler that pops it.
    route->deleteLater();
}

Route::Future Navigator::push(Route *route)
{
    Route *previous = current();
    adopt(route);
    _stack.push_back(route);
    updateVisibility();
    // Both routes are signalled after the stack has changed, so each handler reads the new
    // isCurrent.
    if (previous)
        emit previous->currentChanged();
    emit route->currentChanged();
    emit stackChanged();
    notify([&](NavigatorObserver *o) { o->didPush(route, previous); });
    return Route::Future(route->_completion);
}

Route::Future Navigator::pushReplacement(Route *route, const QVariant &result)
{
    // With no page to replace, `result` goes unused and observers get didPush instead of
    // didReplace.
    if (_stack.empty())
        return push(route);
    Route *old = _stack.back();
    adopt(route);
    _stack.back() = route;
    updateVisibility();
    emit route->currentChanged();
    emit stackChanged();
    notify([&](NavigatorObserver *o) { o->didReplace(route, old); });
    finish(old, result);
    return Route::Future(route->_completion);
}

// Pushing first means the stack never runs empty. With A, B, C on the stack and `keep` true for A,
// pushing D gives A, B, C, D; then C and B are taken out, leaving A, D. An empty `keep` removes
// every page below.
Route::Future Navigator::pushAndRemoveUntil(Route *route, const Predicate &keep)
{
    auto future = push(route);
    std::vector<Route *> removed;
    while (_stack.size() > 1) {
        Route *below = _stack[_stack.size() - 2];
        if (keep && keep(below))
            break;
        _stack.erase(_stack.end() - 2);
        removed.push_back(below);
    }
    // All removed pages are off the stack before the first didRemove, and each completes with an
    // invalid result.
    if (!removed.empty()) {
        updateVisibility();
        emit stackChanged();
        for (Route *r : removed) {
            // The page now below the new one (null when none is left).
            Route *previous = _stack.size() > 1 ? _stack[_stack.size() - 2] : nullptr;
            notify([&](NavigatorObserver *o) { o->didRemove(r, previous); });
            finish(r, {});
        }
    }
    return future;
}

bool Navigator::pop(const QVariant &result)
{
    if (_stack.size() <= 1)
        return false;
    Route *route = _stack.back();
    _stack.pop_back();
    // Not null: the size check above leaves at least one page.
    Route *previous = current();
    updateVisibility();
    emit previous->currentChanged();
    emit stackChanged();
    notify([&](NavigatorObserver *o) { o->didPop(route, previous); });
    finish(route, result);
    return true;
}

void Navigator::popUntil(const Predicate &keep)
{
    while (_stack.size() > 1 && !(keep && keep(_stack.back())))
        pop();
}

bool Navigator::removeRoute(Route *route, const QVariant &result)
{
    auto it = std::find(_stack.begin(), _stack.end(), route);
    if (it == _stack.end() || _stack.size() <= 1)
        return false;
    // Only removing the top page changes which page is current, so that case goes through pop(),
    // which also signals the page uncovered.
    if (route == _stack.back())
        return pop(result);
    _stack.erase(it);
    updateVisibility();
    emit stackChanged();
    // This is the unchanged top page, not the one below the removed route.
    Route *previous = current();
    notify([&](NavigatorObserver *o) { o->didRemove(route, previous); });
    finish(route, result);
    return true;
}

void Navigator::pushUrl(const QUrl &source, const QVariantMap &properties)
{
    push(Route::page(source, nullptr, properties));
}

void Navigator::pushReplacementUrl(const QUrl &source, const QVariantMap &properties)
{
    pushReplacement(Route::page(source, nullptr, properties));
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    if (observer && std::find(_observers.begin(), _observers.end(), observer) == _observers.end())
        _observers.push_back(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    _observers.erase(std::remove(_observers.begin(), _observers.end(), observer), _observers.end());
}

void Navigator::setInitialPage(const QUrl &url)
{
    if (_initialPage == url)
        return;
    _initialPage = url;
    emit initialPageChanged();
    // Before completion the address is only recorded, and componentComplete() pushes it. Later it
    // is pushed only onto an empty stack; existing pages stay.
    if (isComponentComplete() && _stack.empty() && url.isValid())
        push(Route::page(url));
}

void Navigator::setSnackBarHost(SnackBarHost *host)
{
    if (_snackBarHost == host)
        return;
    _snackBarHost = host;
    emit snackBarHostChanged();
}

Navigator *Navigator::of(const QObject *object)
{
    if (auto r = Route::of(object); r && r->navigator())
        return r->navigator();
    for (const QObject *o = object; o;) {
        if (auto n = qobject_cast<Navigator *>(const_cast<QObject *>(o)))
            return n;
        auto item = qobject_cast<const QQuickItem *>(o);
        // The visual parent is preferred, with the QObject parent as fallback for non-items and
        // items without one.
        o = item && item->parentItem() ? item->parentItem() : o->parent();
    }
    return nullptr;
}

void Navigator::componentComplete()
{
    QQuickItem::componentComplete();
    if (_stack.empty() && _initialPage.isValid())
        push(Route::page(_initialPage));
}

void Navigator::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Hidden pages are resized too, so a page uncovered by a pop already has the right size.
    for (Route *r : _stack)
        if (r->_item)
            r->_item->setSize(newGeometry.size());
}

// A failure here is only reported: the route still enters the stack, with a null item.
void Navigator::createView(Route *route)
{
    const bool hasView = route->_options.component || route->_options.source.isValid();
    if (!hasView)
        return;
    QQmlEngine *engine = _engine ? _engine.data() : qmlEngine(this);
    if (!engine) {
        Toolkit::reportError(QStringLiteral("Navigator: no QML engine to build page %1").arg(route->name()));
        return;
    }
    // Holds only a component made here, until the view is complete; one supplied by the caller is
    // used but not deleted.
    std::unique_ptr<QQmlComponent> owned;
    QQmlComponent *component = route->_options.component;
    if (!component) {
        owned = std::make_unique<QQmlComponent>(engine, route->_options.source, QQmlComponent::PreferSynchronous);
        component = owned.get();
    }
    if (component->isError()) {
        Toolkit::reportError(component->errorString());
        return;
    }
    QQmlContext *context = qmlContext(this) ? qmlContext(this) : engine->rootContext();
    // Creation is split in two so that the properties are in place before bindings and
    // Component.onCompleted run.
    QObject *object = component->beginCreate(context);
    if (!object) {
        Toolkit::reportError(component->errorString());
        return;
    }
    // Only what the page declares: `route` and `pageState` are offered, the caller's properties
    // are required. setInitialProperties also satisfies `required property` declarations.
    QVariantMap initial;
    auto offer = [&](const QString &name, const QVariant &value, bool required) {
        QQmlProperty p(object, name);
        if (p.isValid() && p.isWritable())
            initial.insert(name, value);
        else if (required)
            Toolkit::reportError(QStringLiteral("Page %1 has no property %2").arg(route->name(), name));
    };
    offer(QStringLiteral("route"), QVariant::fromValue(route), false);
    if (route->_state)
        offer(QStringLiteral("pageState"), QVariant::fromValue(route->_state.data()), false);
    // These come last, so a caller's property named `route` or `pageState` replaces the offered
    // value. A missing one is reported, but the page is still built.
    for (auto it = route->_options.properties.cbegin(); it != route->_options.properties.cend(); ++it)
        offer(it.key(), it.value(), true);
    component->setInitialProperties(object, initial);
    component->completeCreate();
    auto item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        Toolkit::reportError(QStringLiteral("Page %1 is not an Item").arg(route->name()));
        delete object;
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // This parent link lets Route::of() find the route from inside the view. It is made after
    // completion, so code running during creation has to use the `route` property instead.
    item->setParent(route);
    item->setParentItem(this);
    item->setSize(size());
    route->_item = item;
    emit route->itemChanged();
}

// Walks from the top down. With A and B opaque and C non-opaque on top, C and B are shown and A is
// hidden, since B sets `covered`.
void Navigator::updateVisibility()
{
    // The top page is visible, and so is every page under a run of non-opaque pages.
    bool covered = false, hidden = false, releasing = false;
    for (auto it = _stack.rbegin(); it != _stack.rend(); ++it) {
        Route *r = *it;
        if (r->_item) {
            // Read before setVisible(), so that only a page going from shown to hidden in this
            // call counts.
            hidden = hidden || (covered && r->_item->isVisible());
            r->_item->setVisible(!covered);
        }
        if (r->opaque())
            covered = true;
        // Counts over the whole stack, so the pictures stay released while further pages lie on
        // top of the one that asks for it.
        releasing = releasing || r->releasesCoveredPictures();
    }
    if (releasing != _releasingPictures) {
        _releasingPictures = releasing;
        NetworkImages::setCoveredReleased(releasing);
    }
    // The hidden pages have dropped their pictures (RoundedImage); once the frame without them is
    // drawn, the window's picture cache lets go of them too instead of keeping them for a return.
    if (releasing && hidden && window()) {
        // The window may be destroyed before the callback runs, hence the guarded pointer.
        QPointer<QQuickWindow> w = window();
        afterNextFrameOrNextTurn(w, this, [w] {
            if (w)
                w->releaseResources();
        });
    }
}
