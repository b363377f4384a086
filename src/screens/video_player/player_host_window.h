#pragma once
#include "services/playback/player_holders.h"
#include "zavik_native_view/native_view.h"

#include <QObject>
#include <QPointer>

// The page's hold on the player's host window and its embedding: showing and hiding it, placing
// it once the video area is laid out, and giving the window's input back when the page goes.
// Every call steers only through the page's lease, so a page that lost the player moves nothing,
// and none of them throws: a view that is not laid out yet is simply not re-placed.
class PlayerHostWindow : public QObject {
    Q_OBJECT
public:
    explicit PlayerHostWindow(QObject *parent = nullptr);

    // The lease's host window; a controller only when there is one (handle not 0).
    void attach(const PlayerLease &lease);
    NativeViewController *controller() const { return _controller; }
    qint64 handle() const { return _lease.hwnd(); }

    // Re-places the window over its view (when it can) and shows it.
    void show();
    // Shows it where it stands (after a minimise, around a full-screen switch).
    void showAsPlaced();
    void hide();
    // The video area's size: the first usable one places the window after the next frame, through
    // `afterFrame`.
    void layoutChanged(qreal width, qreal height, const std::function<void(std::function<void()>)> &afterFrame);
    bool laidOut() const { return _laidOut; }
    // Leaving or handing over: the main window's hit testing and input given back.
    void releaseInput();
    // The controller is forgotten without being disposed (the page was left).
    void forget();
    // The page goes: the embedding ends (not waited for) and the window's input is given back.
    void dispose();

signals:
    void controllerChanged();

private:
    void _refresh();

    PlayerLease _lease;
    QPointer<NativeViewController> _controller;
    bool _laidOut = false;
    bool _createScheduled = false;
};
