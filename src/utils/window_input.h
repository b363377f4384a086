#pragma once

class QWindow;

// Turns a window's transparency for input on or off. Off gives the window back all of its input
// area on X11, where Qt alone leaves a fixed input region behind (see the source).
void setInputTransparent(QWindow &window, bool transparent);
