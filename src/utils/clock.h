#pragma once
#include <QDateTime>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class QTimer;

// The seam for time: every timer and every "now" of the program goes through here, so that tests
// can run minutes of behaviour in milliseconds (setTimeScale) and pin the current time (setNow).
class Clock {
public:
    static QDateTime now(); // local time
    static QDateTime nowUtc();
    static qint64 nowMsSinceEpoch();
    // Microseconds since the epoch (a pinned time gives whole milliseconds).
    static qint64 nowMicrosSinceEpoch();

    // A duration as the program waits it: the nominal duration times the time scale (1 outside tests).
    static std::chrono::milliseconds scaled(std::chrono::milliseconds nominal);
    static int scaledMs(int nominalMs);
    // Waits the (scaled) duration on the event loop.
    static QCoro::Task<void> delay(std::chrono::milliseconds nominal);
    // Starts (or restarts) a timer with the scaled interval.
    static void start(QTimer &timer, std::chrono::milliseconds nominal);

    // Test seams.
    static void setTimeScale(double scale);
    static void setNow(std::function<QDateTime()> now); // empty function restores the real clock
};
