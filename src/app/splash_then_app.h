#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QQmlComponent;
class QQmlEngine;
class QQuickWindow;

// The splash's state. It keeps the dark surface until the main window has been shown, then
// hands over once (ready turns true) to the view at `nextView`.
//
// Two one-shot triggers, registered by start():
//   (a) the first frame: Qt draws nothing for a hidden window, so the splash counts its view tree
//       being built plus one turn of the event loop as its first frame. Show, focus, hand over
//       once the shown window has drawn (or 250 ms have passed).
//   (b) a 1500 ms timer: show (no focus), hand over.
// Whichever completes first hands over; the other still shows the window ((a) also focuses it)
// and changes nothing else. A failure of (a) ends it silently; a failure of (b) is ignored.
class SplashThenApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    static constexpr int kFallbackMs = 1500;

    explicit SplashThenApp(QObject *parent = nullptr);

    bool ready() const { return _ready; }
    // What follows the splash: the update gate.
    static QUrl nextView() { return QUrl(QStringLiteral("qrc:/Tesmora/app/UpdateGate.qml")); }

    // Registers both triggers; `firstFrame` false leaves trigger (a) to the caller (tests).
    void start(bool firstFrame = true);
    QCoro::Task<void> onFirstFrame();
    QCoro::Task<void> onFallbackTimer();

signals:
    void readyChanged();

private:
    void handOver();
    QQuickWindow *splashWindow() const;
    bool _ready = false;
    bool _started = false;
    QTimer _fallback;
};

// The splash's view, the first root of the main window: a plain box of the theme's background
// colour until its state hands over, then, once, the view that follows (built in `engine`). It is
// drawn without QML, so the window's first frame waits for no module import; the view that follows
// is compiled on the engine's loader thread meanwhile. Its triggers start when it is placed in a
// window.
class SplashView : public QQuickItem {
    Q_OBJECT
public:
    explicit SplashView(QQmlEngine *engine, QQuickItem *parent = nullptr);
    ~SplashView() override;

    QQuickItem *nextView() const { return _nextView; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void buildNextView();
    SplashThenApp *_state;
    QQmlComponent *_next;
    QPointer<QQuickItem> _nextView;
};
