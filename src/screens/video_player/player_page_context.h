#pragma once
#include <QPointer>
#include <functional>

class QColor;
class QObject;
class QQuickWindow;
class QString;
class Navigator;
class Route;

// Where a page stands: its route on its navigator, whether it is still in the stack and whether
// it is the page the user sees, its window, a step after the window's next frame, and its
// messages. Every part of the player page asks it rather than the navigator.
class PlayerPageContext {
public:
    explicit PlayerPageContext(QObject *page) : _page(page) {}

    // The page object itself (the context handed to the next-episode callback).
    QObject *object() const { return _page; }
    Route *route() const;
    // Its route's navigator, or the one its object sits under.
    Navigator *navigator() const;
    // In its navigator's stack (from the push until it leaves).
    bool shown() const;
    // Its route is the top opaque page of its navigator (its own dialogs may lie over it).
    bool isTopPage() const;
    QQuickWindow *window() const;
    // ::afterDrawnFrame on the page's window (a frame really drawn, however long it takes), never
    // after the page is gone.
    void afterDrawnFrame(std::function<void()> callback) const;
    // A red snack bar on the page's navigator (a warning line without one).
    void showError(const QString &text) const;
    void showWarning(const QString &text) const;

private:
    QPointer<QObject> _page;
};
