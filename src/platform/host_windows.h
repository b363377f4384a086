#pragma once
#include <QtGlobal>

// The host-window operations the native bridge needs, with the meaning of their Win32 namesakes:
// create a hidden 1 x 1 window, show or hide it, move it, and tell whether a handle still names one.
class HostWindows {
public:
    virtual ~HostWindows() = default;
    virtual qint64 createWindow() = 0; // 0 when creation fails
    virtual void showWindow(qint64 handle, bool show) = 0;
    virtual void setWindowPos(qint64 handle, int x, int y, int width, int height) = 0;
    virtual bool isWindow(qint64 handle) = 0;

    // The process-wide implementation (the video-surface registry unless a test installs another).
    static HostWindows &instance();
    static void setInstanceForTesting(HostWindows *windows); // nullptr restores the registry
};
