#pragma once
#include <QString>
#include <functional>
#include <memory>

class QGuiApplication;

// The start-up sequence: runs under a guarded scope whose handler writes an escaping error to the
// crash log, waits for the write, and ends the process with exit code 1.
class Startup {
public:
    // Runs the sequence and the event loop; returns the exit code.
    static int run(QGuiApplication &app);

    // Test seam, set only by the start-up probe build (never by the program): called at named
    // points of the sequence ("cert", "native_view", "window_manager", "window_prepare",
    // "mounted") and may throw to make that step fail, or do anything else a test needs.
    using FaultHook = std::function<void(const QString &point)>;
    static void setFaultHook(FaultHook hook);
};
