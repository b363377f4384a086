#pragma once
#include <qcoro/qcorotask.h>

// Entry of the native-view embedding component, initialised once at start-up.
class ZavikNativeView {
public:
    // Calls the component's platform channel, binds its native library and readies the native
    // side. Throws when the channel fails or the library (or an export) is missing.
    static QCoro::Task<void> ensureInitialized();
    // Awaited by every view's first frame; nothing to re-attach on this platform.
    static QCoro::Task<void> reattachIfNeeded();
    // The component's native handler of its channel (the runner's part); registered at the first
    // initialisation when nothing else answers the channel yet.
    static void registerWith();
};
