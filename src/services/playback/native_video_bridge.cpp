/*
 * Keeps one host window handle, with 0 meaning no window, and drives it through the HostWindows
 * singleton. Ensuring the window first forgets a dead handle, then goes through creation, which
 * reuses a handle that is still set. Showing and hiding do nothing at 0, and hiding also forgets a
 * dead handle. Each of these steps is logged with a time that follows the application's Clock.
 */
#include "services/playback/native_video_bridge.h"
#include "utils/log.h"

#include "platform/host_windows.h"
#include "utils/clock.h"

#include <QDebug>
#include <chrono>
#include <cstdlib>

int NativeVideoBridge::_createCount = 0;

qint64 NativeVideoBridge::createHostWindow()
{
    // Any non-zero handle is returned without asking whether its window still exists;
    // ensureHostWindow makes that check beforehand.
    if (hwnd != 0) {
        _log(QStringLiteral("createHostWindow reuse hwnd=%1").arg(hwnd));
        return hwnd;
    }
    const int n = ++_createCount;
    _log(QStringLiteral("createHostWindow[%1] creating...").arg(n));
    HostWindows &windows = HostWindows::instance();
    hwnd = windows.createWindow();
    if (hwnd != 0) {
        windows.showWindow(hwnd, false);
        _log(QStringLiteral("createHostWindow[%1] created hwnd=%2").arg(n).arg(hwnd));
    } else {
        _log(QStringLiteral("createHostWindow[%1] FAILED").arg(n));
    }
    return hwnd;
}

qint64 NativeVideoBridge::ensureHostWindow()
{
    _log(QStringLiteral("ensureHostWindow start hwnd=%1").arg(hwnd));
    if (hwnd != 0 && !HostWindows::instance().isWindow(hwnd)) {
        _log(QStringLiteral("ensureHostWindow stale hwnd detected: %1").arg(hwnd));
        // Without this reset, createHostWindow would hand back the dead handle as a reuse.
        hwnd = 0;
    }
    const qint64 result = createHostWindow();
    _log(QStringLiteral("ensureHostWindow done hwnd=%1").arg(result));
    return result;
}

void NativeVideoBridge::showWindow()
{
    _log(QStringLiteral("showWindow start hwnd=%1").arg(hwnd));
    if (hwnd == 0)
        return;
    HostWindows::instance().showWindow(hwnd, true);
    _log(QStringLiteral("showWindow done hwnd=%1").arg(hwnd));
}

void NativeVideoBridge::hideWindow()
{
    _log(QStringLiteral("hideWindow start hwnd=%1").arg(hwnd));
    if (hwnd == 0)
        return;
    HostWindows &windows = HostWindows::instance();
    if (windows.isWindow(hwnd)) {
        windows.showWindow(hwnd, false);
        // Nothing in this class undoes this size and position, so placing the window again is left
        // to its users.
        windows.setWindowPos(hwnd, -32000, -32000, 1, 1);
        _log(QStringLiteral("hideWindow done hwnd=%1").arg(hwnd));
    } else {
        _log(QStringLiteral("hideWindow stale hwnd detected: %1").arg(hwnd));
        hwnd = 0;
    }
}

QString NativeVideoBridge::_timeText(const QDateTime &localTime, int microsWithinMilli)
{
    QString text = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits to continue the milliseconds: 123 ms and 7 µs give ".123007", where
    // an unpadded 7 would read ".1237".
    if (microsWithinMilli != 0)
        text += QStringLiteral("%1").arg(microsWithinMilli, 3, 10, QLatin1Char('0'));
    return text;
}

void NativeVideoBridge::_log(const QString &message)
{
    // One reading for the milliseconds and the microseconds, so that lines never go back in time;
    // a test clock (far from the real one) gives whole milliseconds.
    const qint64 micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    const qint64 clockMs = Clock::nowMsSinceEpoch();
    QDateTime time;
    int extraMicros = 0;
    // The two clocks are read one after the other, so a difference of 1 ms still counts as the
    // same clock. With micros = 5000456, a clockMs of 5001 passes and gives 5000 ms plus 456 µs;
    // 5002 falls to the branch below.
    if (std::llabs(clockMs - micros / 1000) <= 1) {
        time = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
        extraMicros = int(micros % 1000);
    } else {
        time = Clock::now();
    }
    qCDebug(lcPlayer).noquote() << QStringLiteral("[%1] [NATIVE_BRIDGE] %2").arg(_timeText(time, extraMicros), message);
}
