/*
 * Keeps a table of video surfaces keyed by integer handle and announces changes to it. A setter
 * stores the new state first and then emits a signal that carries only the handle, so a listener
 * reads the result back through surface(). An unknown handle is ignored without a signal.
 * Visibility, placement and frame source are stored separately and can be set in any order once
 * createWindow has returned the handle, but move and detach act only after attach.
 */
#include "platform/video_surfaces.h"

#include "utils/window_input.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// Not owned; while null, instance() falls back to the registry.
HostWindows *g_hostWindows = nullptr;
}

HostWindows &HostWindows::instance()
{
    return g_hostWindows ? *g_hostWindows : VideoSurfaceRegistry::instance();
}

void HostWindows::setInstanceForTesting(HostWindows *windows)
{
    g_hostWindows = windows;
}

bool isSoftwareRasteriser(const QByteArray &renderer)
{
    const QByteArray r = renderer.toLower();
    return r.contains("llvmpipe") || r.contains("softpipe") || r.contains("swrast");
}

VideoSurfaceRegistry::VideoSurfaceRegistry()
{
    // The embedding component's native library finds its host through the application object.
    if (qApp)
        qApp->setProperty("tesmora.videoSurfaceHost", QVariant::fromValue<QObject *>(this));
}

VideoSurfaceRegistry &VideoSurfaceRegistry::instance()
{
    // Built at the first call and never deleted, so static destruction at exit does not touch it.
    // The constructor runs once and publishes the host property only if the application object
    // already exists.
    static VideoSurfaceRegistry *registry = new VideoSurfaceRegistry();
    return *registry;
}

qint64 VideoSurfaceRegistry::createWindow()
{
    if (_failCreations)
        return 0;
    Surface s;
    // Counting starts at 0x10001, so 0 stays free to mean failure. Handles are not reused, even
    // after resetForTesting.
    s.handle = _nextHandle++;
    _surfaces.insert(s.handle, s);
    return s.handle;
}

void VideoSurfaceRegistry::showWindow(qint64 handle, bool show)
{
    auto it = _surfaces.find(handle);
    if (it == _surfaces.end() || it->visible == show)
        return;
    it->visible = show;
    emit surfaceChanged(handle);
}

void VideoSurfaceRegistry::setWindowPos(qint64 handle, int x, int y, int width, int height)
{
    auto it = _surfaces.find(handle);
    if (it == _surfaces.end())
        return;
    it->geometry = QRect(x, y, width, height);
    emit surfaceChanged(handle);
}

bool VideoSurfaceRegistry::isWindow(qint64 handle)
{
    return _surfaces.contains(handle);
}

const VideoSurfaceRegistry::Surface *VideoSurfaceRegistry::surface(qint64 handle) const
{
    auto it = _surfaces.constFind(handle);
    // Points into the hash: adding or removing a surface can invalidate it, so don't keep it
    // across such calls.
    return it == _surfaces.constEnd() ? nullptr : &*it;
}

QList<qint64> VideoSurfaceRegistry::handles() const
{
    return _surfaces.keys();
}

void VideoSurfaceRegistry::setFrameSource(qint64 handle, VideoFrameSource *source)
{
    auto it = _surfaces.find(handle);
    if (it == _surfaces.end())
        return;
    it->source = source;
    emit surfaceChanged(handle);
}

void VideoSurfaceRegistry::attach(qint64 handle, QRect physical, double devicePixelRatio)
{
    auto it = _surfaces.find(handle);
    if (it == _surfaces.end())
        return;
    it->placed = true;
    it->placement = physical;
    // Zero, negative and NaN ratios all fail the comparison and become 1.0.
    it->devicePixelRatio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    emit surfaceChanged(handle);
}

void VideoSurfaceRegistry::move(qint64 handle, QRect physical)
{
    auto it = _surfaces.find(handle);
    // Repeating the same rectangle emits nothing; attach and setWindowPos signal every time.
    if (it == _surfaces.end() || !it->placed || it->placement == physical)
        return;
    it->placement = physical;
    emit surfaceChanged(handle);
}

void VideoSurfaceRegistry::detach(qint64 handle)
{
    auto it = _surfaces.find(handle);
    if (it == _surfaces.end() || !it->placed)
        return;
    it->placed = false;
    emit surfaceChanged(handle);
}

void VideoSurfaceRegistry::restoreInput()
{
    // Nothing here routes input away from the main window; this only undoes a transparency for
    // input that may have been left on it.
    QQuickWindow *window = _layer ? _layer->window() : nullptr;
    if (window)
        setInputTransparent(*window, false);
}

void VideoSurfaceRegistry::setLayer(QQuickItem *layer)
{
    _layer = layer;
}

void VideoSurfaceRegistry::destroyForTesting(qint64 handle)
{
    if (_surfaces.remove(handle))
        emit surfaceRemoved(handle);
}

void VideoSurfaceRegistry::resetForTesting()
{
    const auto keys = _surfaces.keys();
    // Emptied before the signals, so a listener finds none of the old surfaces.
    _surfaces.clear();
    for (qint64 h : keys)
        emit surfaceRemoved(h);
    _failCreations = false;
}
