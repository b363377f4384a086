#pragma once
#include <qcoro/qcorotask.h>

// Entry of the native-view embedding component, initialised once at start-up.
class ZavikNativeView {
public:
    static QCoro::Task<void> ensureInitialized();
};
