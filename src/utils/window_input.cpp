#include "utils/window_input.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/shape.h>

namespace {

// Qt ends an input transparency on X11 by giving the window an input region of the size it has at
// that moment. Window managers that copy a client's input shape onto their frame then leave the
// title bar without input, so a click on its × falls through to the desktop; and the region goes
// stale at the next resize. Removing the input shape gives the window its whole area back.
void dropInputShape(QWindow &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !window.handle())
        return;
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(c, &xcb_shape_id);
    if (!shape || !shape->present)
        return;
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xcb_window_t(window.winId()), 0, 0, XCB_NONE);
    xcb_flush(c);
}

} // namespace

void setInputTransparent(QWindow &window, bool transparent)
{
    if (window.flags().testFlag(Qt::WindowTransparentForInput) == transparent)
        return;
    window.setFlag(Qt::WindowTransparentForInput, transparent);
    if (!transparent)
        dropInputShape(window);
}
