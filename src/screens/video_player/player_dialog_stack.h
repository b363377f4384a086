#pragma once
#include <QList>
#include <QPointer>
#include <functional>

class QObject;
class QString;
class Route;

// The dialogs and sheets the player page opened over itself: it opens them on the page's
// navigator, knows which of the routes over the page are its own, and closes them with the page.
class PlayerDialogStack {
public:
    struct Hooks {
        // Whether a dialog may open now (the page owns the player, stays, and is on top).
        std::function<bool()> mayOpen;
        // One was opened or adopted.
        std::function<void()> opened;
        // One closed (after the next frame): the page takes the keys back.
        std::function<void()> closed;
    };
    PlayerDialogStack(QObject *page, Hooks hooks) : _page(page), _hooks(std::move(hooks)) {}

    // Pushes the dialog over the page; nothing (and the state deleted) when it may not open.
    Route *push(QObject *dialogState, const QString &name, const QString &source);
    // A route pushed by someone else for the page (the Cast sheet) becomes one of its own.
    void adopt(Route *route);
    bool anyOpen() const;
    bool owns(const Route *route) const;
    // Each one still mounted is removed on the next turn of the event loop.
    void closeAll();

private:
    QPointer<QObject> _page;
    Hooks _hooks;
    QList<QPointer<Route>> _dialogs;
};
