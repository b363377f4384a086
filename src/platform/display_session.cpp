/*
 * Settles Qt's platform plugin and input method through environment variables, which must be set
 * before Qt reads them. The environment alone decides whether Wayland is probed; the probe uses
 * its own short-lived connection, and its registry callback fills the result that selects the
 * variable to set.
 */
#include "platform/display_session.h"

#include "utils/log.h"

#include <cstring>
#include <wayland-client.h>

namespace DisplaySession {

namespace {
void onGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0)
        static_cast<WaylandCompositor *>(data)->hasSeat = true;
}

// Does nothing, but libwayland calls through the listener's pointers, so the slot cannot be null.
void onGlobalRemove(void *, wl_registry *, uint32_t)
{}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};
} // namespace

bool waylandFirst()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A set variable outranks the session type: "xcb" gives false even in a Wayland session,
    // "wayland;xcb" gives true.
    if (!platform.isEmpty())
        return platform.contains("wayland");
    return qgetenv("XDG_SESSION_TYPE") == "wayland";
}

WaylandCompositor probeWayland()
{
    WaylandCompositor found;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return found;
    found.reachable = true;
    if (wl_registry *registry = wl_display_get_registry(display)) {
        wl_registry_add_listener(registry, &kRegistryListener, &found);
        // Blocks until the announced globals have been dispatched to onGlobal; without it hasSeat
        // would stay false.
        wl_display_roundtrip(display);
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(display);
    return found;
}

void prepareBeforeApplication()
{
    if (!waylandFirst())
        return;
    const WaylandCompositor compositor = probeWayland();
    if (!compositor.reachable) {
        // Qt would give up on the window: an X display (Xwayland, or a plain X session with a
        // stale session type) still serves it.
        if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            qCInfo(lcStartup) << "no Wayland compositor answers: starting on the X11 plugin";
        }
        // hasSeat is false here only because nothing was probed, so the seat check must not run.
        return;
    }
    if (!compositor.hasSeat && qEnvironmentVariableIsEmpty("QT_IM_MODULE")) {
        qputenv("QT_IM_MODULE", "compose");
        qCInfo(lcStartup) << "the Wayland compositor has no seat: using the client-side input method";
    }
}

} // namespace DisplaySession
