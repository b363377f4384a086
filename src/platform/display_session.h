#pragma once
#include <QByteArray>

// The desktop session the window will be shown on, looked at before the application object
// exists (that is when Qt picks its platform plugin and its input method).
namespace DisplaySession {

// What a Wayland compositor offers this client, as far as the start-up cares.
struct WaylandCompositor {
    bool reachable = false; // the socket answered
    bool hasSeat = false;   // a wl_seat: keyboard and pointer may come
};

// Whether Qt may try its Wayland plugin: QT_QPA_PLATFORM names it (alone or in a list), or without that
// variable, the session says it is a Wayland one.
bool waylandFirst();

// Connects to the compositor of WAYLAND_DISPLAY (or Wayland's default socket) and lists its
// globals once.
WaylandCompositor probeWayland();

// Called before the application object. On a Wayland compositor that has no seat, Qt's Wayland
// input method reaches for a seat that is not there and crashes the first text field: the
// client-side compose input method is chosen instead (unless QT_IM_MODULE already names one).
// A Wayland session whose compositor cannot be reached starts on the X11 plugin when there is an
// X display. Each choice is logged once.
void prepareBeforeApplication();

} // namespace DisplaySession
