#pragma once
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QUrl>

class QQuickWindow;
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The splash's state. It keeps the dark surface until the main window has been shown, then
// hands over once (ready turns true) to the view at `nextView`.
//
// Two one-shot triggers, registered when the splash's view is complete:
//   (a) the first frame: Qt draws nothing for a hidden window, so the splash counts its view tree
//       being built plus one turn of the event loop as its first frame. Show, focus, hand over
//       once the shown window has drawn (or 250 ms have passed).
//   (b) a 1500 ms timer: show (no focus), hand over.
// Whichever completes first hands over; the other still shows the window ((a) also focuses it)
// and changes nothing else. A failure of (a) ends it silently; a failure of (b) is ignored.
class SplashThenApp : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QUrl nextView READ nextView CONSTANT)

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

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void readyChanged();

private:
    void handOver();
    QQuickWindow *splashWindow() const;
    bool _ready = false;
    bool _started = false;
    QTimer _fallback;
};
