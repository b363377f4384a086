#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include "toolkit/snack_bar_host.h"

#include <QtQml/qqmlregistration.h>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

class Navigator;
class QQmlComponent;

// A page on a navigator's stack.
//
// A page is a QML view plus, optionally, a C++ state object:
//   - `source` (a qrc:/Tesmora/... URL) or `component` (a QQmlComponent the caller keeps alive) is
//     the view. Both may be empty: the page then has no view (handy in state-class tests).
//   - `state` is the page's C++ state object. The route takes ownership of it (it becomes the
//     route's child) and deletes it when the page leaves the stack, so `mounted(state)` inside the
//     state's coroutines turns false once the page is gone.
//   - `properties` are set on the view's root object before it completes.
// The view's root object also receives, when it declares a property of that name:
//   `route` (this Route) and `pageState` (the state object).
// A QML-only page may equally create its own state object inside its QML file.
//
// `opaque` pages hide the pages below them; a non-opaque page lets the page below stay visible.
// Pages appear and leave at once: there are no transitions.
class Route : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Routes are made in C++ or by Navigator.pushUrl")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(QObject *pageState READ pageState CONSTANT)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY currentChanged)

public:
    struct Options {
        QString name;
        QUrl source;
        QQmlComponent *component = nullptr;
        QObject *state = nullptr;
        QVariantMap properties;
        bool opaque = true;
        // While this page is in the stack, the pictures of the pages it hides are given back
        // (NetworkImages::coveredReleased); the player's page, which holds large frames itself.
        bool releasesCoveredPictures = false;
    };

    explicit Route(Options options);
    ~Route() override;

    // Shorthands.
    static Route *page(QUrl source, QObject *state = nullptr, QVariantMap properties = {}, QString name = {});
    static Route *named(QString name, QObject *state = nullptr); // a page without a view

    QString name() const { return _options.name; }
    QUrl source() const { return _options.source; }
    QQmlComponent *component() const { return _options.component; }
    QVariantMap properties() const { return _options.properties; }
    bool opaque() const { return _options.opaque; }
    bool releasesCoveredPictures() const { return _options.releasesCoveredPictures; }
    QObject *pageState() const { return _state; }
    QQuickItem *item() const { return _item; }
    Navigator *navigator() const { return _navigator; }

    // True from the push until the page leaves the stack (pop, replacement or removal).
    bool isMounted() const { return _mounted; }
    bool isCurrent() const;

    // The route a QObject belongs to: walks the QObject parents (state object, view item and the
    // objects created inside the view). Null when there is none.
    static Route *of(const QObject *object);

signals:
    void itemChanged();
    void currentChanged();
    // Emitted once, when the page leaves the stack, with the result it was popped with.
    void left(const QVariant &result);

private:
    friend class Navigator;
    struct Completion {
        bool done = false;
        QVariant result;
        std::vector<std::coroutine_handle<>> waiters;
    };

    Options _options;
    QPointer<QObject> _state;
    QPointer<QQuickItem> _item;
    Navigator *_navigator = nullptr;
    bool _mounted = false;
    std::shared_ptr<Completion> _completion = std::make_shared<Completion>();

public:
    // The future returned by every push: `co_await nav->push(route)` resumes (on a later turn of
    // the event loop) when the pushed page leaves the stack, with the value it was popped with
    // (an invalid QVariant when none). Ignoring it is fine.
    class Future {
    public:
        explicit Future(std::shared_ptr<Completion> c) : _c(std::move(c)) {}
        bool isDone() const { return _c->done; }
        QVariant result() const { return _c->result; }
        bool await_ready() const noexcept { return _c->done; }
        void await_suspend(std::coroutine_handle<> h) { _c->waiters.push_back(h); }
        QVariant await_resume() const { return _c->result; }

    private:
        std::shared_ptr<Completion> _c;
    };
};

// The "still shown" guard of a page: `ShownGuard shown(route);` ... co_await ...;
// `if (!shown) co_return;`. It turns false as soon as the page leaves the stack (even before the
// route object is deleted) and stays false.
class ShownGuard {
public:
    ShownGuard() = default;
    explicit ShownGuard(Route *route) : _route(route) {}
    // The guard of the page that `object` (a state object or an item of a view) belongs to.
    static ShownGuard of(const QObject *object) { return ShownGuard(Route::of(object)); }
    explicit operator bool() const { return _route && _route->isMounted(); }

private:
    QPointer<Route> _route;
};

// Closes the page `object` (a state object or an item of a view) belongs to: a pop when it is
// on top, else its removal from under the top. Nothing when it is not on a navigator's stack.
void closeRouteOf(const QObject *object);

// Told about every change of a navigator's stack, after the stack has changed.
// `previous` is the page that was on top before (push) or is on top after (pop, removal).
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(Route *route, Route *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didPop(Route *route, Route *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didRemove(Route *route, Route *previous)
    {
        Q_UNUSED(route)
        Q_UNUSED(previous)
    }
    virtual void didReplace(Route *newRoute, Route *oldRoute)
    {
        Q_UNUSED(newRoute)
        Q_UNUSED(oldRoute)
    }
};

// A stack of pages, drawn as an item: the top page (and the pages under a non-opaque top) are
// visible and fill the navigator. Page views are created in the QML engine of the navigator (or
// the one given with setEngine, for navigators made in C++).
//
// Routes that leave the stack complete their future, emit `left`, and are deleted on a later turn
// of the event loop (their views and state objects with them).
class Navigator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
    Q_PROPERTY(Route *current READ current NOTIFY stackChanged)
    Q_PROPERTY(QUrl initialPage READ initialPage WRITE setInitialPage NOTIFY initialPageChanged)
    Q_PROPERTY(SnackBarHost *snackBarHost READ snackBarHost WRITE setSnackBarHost NOTIFY snackBarHostChanged)

public:
    explicit Navigator(QQuickItem *parent = nullptr);
    ~Navigator() override;

    using Predicate = std::function<bool(Route *)>;
    static bool removeAll(Route *) { return false; } // a predicate for pushAndRemoveUntil

    // Each takes ownership of the new route.
    Route::Future push(Route *route);
    // Replaces the top page with `route`; the old page completes with `result`.
    Route::Future pushReplacement(Route *route, const QVariant &result = {});
    // Pushes `route`, then removes the pages below it from the top down until `keep` holds for one
    // (every page when it never holds).
    Route::Future pushAndRemoveUntil(Route *route, const Predicate &keep);
    // Pops the top page with `result`. The last page is never popped: returns false then.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // Pops until `keep` holds for the top page (or one page is left).
    void popUntil(const Predicate &keep);
    // Removes one page from anywhere in the stack (not the last remaining one).
    bool removeRoute(Route *route, const QVariant &result = {});

    // QML conveniences.
    Q_INVOKABLE void pushUrl(const QUrl &source, const QVariantMap &properties = {});
    Q_INVOKABLE void pushReplacementUrl(const QUrl &source, const QVariantMap &properties = {});

    int depth() const { return int(_stack.size()); }
    bool canPop() const { return _stack.size() > 1; }
    Route *current() const { return _stack.empty() ? nullptr : _stack.back(); }
    QList<Route *> routes() const { return QList<Route *>(_stack.begin(), _stack.end()); }

    void addObserver(NavigatorObserver *observer); // not owned
    void removeObserver(NavigatorObserver *observer);

    QUrl initialPage() const { return _initialPage; }
    void setInitialPage(const QUrl &url);
    SnackBarHost *snackBarHost() const { return _snackBarHost; }
    void setSnackBarHost(SnackBarHost *host);
    void setEngine(QQmlEngine *engine) { _engine = engine; }

    // The navigator a QObject lives under: through its route, or its item parents.
    static Navigator *of(const QObject *object);

signals:
    void stackChanged();
    void initialPageChanged();
    void snackBarHostChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void adopt(Route *route);
    void finish(Route *route, const QVariant &result);
    void createView(Route *route);
    void updateVisibility();
    template<typename F> void notify(F &&f);

    std::vector<Route *> _stack;
    std::vector<NavigatorObserver *> _observers;
    QUrl _initialPage;
    QPointer<SnackBarHost> _snackBarHost;
    QPointer<QQmlEngine> _engine;
    bool _releasingPictures = false;
};
