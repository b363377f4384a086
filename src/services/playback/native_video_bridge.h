#pragma once
#include <QDateTime>
#include <QString>

// Owns one host window into which a player draws: creates it hidden, shows it, hides it and moves
// it out of sight, and notices a handle that no longer names a window. Every step writes a
// "[NATIVE_BRIDGE]" line to the debug output.
class NativeVideoBridge {
public:
    qint64 hwnd = 0;
    // Shared by every bridge: numbers the creation attempts of the process.
    static int _createCount;

    qint64 createHostWindow();
    qint64 ensureHostWindow();
    void showWindow();
    void hideWindow();

    static void _log(const QString &message);
    // "2024-03-05T14:07:09.123" with ".123456" when the microseconds are not zero; local, no zone.
    static QString _timeText(const QDateTime &localTime, int microsWithinMilli);
};
