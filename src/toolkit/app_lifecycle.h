#pragma once
#include <Qt>

// Told when the application moves between the foreground and the background.
class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(Qt::ApplicationState state) { Q_UNUSED(state) }
};

namespace AppLifecycle {
void addObserver(AppLifecycleObserver *observer); // not owned
void removeObserver(AppLifecycleObserver *observer);
bool hasObserver(const AppLifecycleObserver *observer);
} // namespace AppLifecycle
