#pragma once
#include "platform/host_windows.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>

#include <QQuickItem>

// Whether an OpenGL renderer string (GL_RENDERER) names one of Mesa's software rasterisers.
bool isSoftwareRasteriser(const QByteArray &renderer);

// What draws into a video surface: the player's render binding. Frames are pulled by the surface's
// item in the scene graph, with the render API that matches the scene graph's backend.
class VideoFrameSource : public QObject {
    Q_OBJECT
public:
    enum class Api { Software, OpenGL };
    using GetProcAddress = void *(*)(void *ctx, const char *name);

    using QObject::QObject;
    // Creates the render context for the api when there is none (OpenGL: with a current context).
    virtual bool ensureRenderContext(Api api, GetProcAddress getProcAddress, void *ctx) = 0;
    virtual bool hasRenderContext() const = 0;
    virtual std::optional<Api> renderApi() const = 0;
    // Renders the current frame into 32-bit opaque pixels laid out as QImage::Format_RGB32 (and
    // so Format_ARGB32_Premultiplied: blue, green, red, 0xFF in memory), `size` pixels with
    // `stride` bytes per line; false when nothing was drawn.
    virtual bool renderSoftware(uchar *pixels, QSize size, qsizetype stride) = 0;
    // Renders the current frame into the framebuffer object (OpenGL context current), placed at
    // `target` (top-left origin, pixels) of the framebuffer's `size`; what lies outside `target`
    // is left to the caller. `flipY` for a bottom-up framebuffer (the window's own).
    virtual void renderOpenGl(int fbo, QSize size, QRect target, bool flipY) = 0;
    // Frees the render context (OpenGL: on the thread and context that created it).
    virtual void freeRenderContext() = 0;

    // Asks the surfaces this source draws into to make its render context at their next frame: a
    // shown surface makes it anyway, a hidden one only when asked (an idle player has none).
    void requestRenderContext()
    {
        _renderContextRequested = true;
        emit renderContextRequested();
    }
    bool isRenderContextRequested() const { return _renderContextRequested; }

signals:
    void frameAvailable(); // queued to the UI thread
    void renderContextCreated();
    void renderContextRequested();

protected:
    bool _renderContextRequested = false; // cleared when the render context is made
};

// The video surfaces of this process, keyed by integer handles: the stand-in for native host
// windows. A surface is created hidden at 1 x 1; the embedding component places it at a rectangle of
// the main window, in the layer beneath the pages, and it is drawn there while shown.
class VideoSurfaceRegistry : public QObject, public HostWindows {
    Q_OBJECT
public:
    struct Surface {
        qint64 handle = 0;
        bool visible = false;
        QRect geometry {0, 0, 1, 1};
        bool placed = false;
        QRect placement; // physical pixels of the main window
        qreal devicePixelRatio = 1.0;
        QPointer<VideoFrameSource> source;
    };

    static VideoSurfaceRegistry &instance();

    // HostWindows
    qint64 createWindow() override;
    void showWindow(qint64 handle, bool show) override;
    void setWindowPos(qint64 handle, int x, int y, int width, int height) override;
    bool isWindow(qint64 handle) override;

    const Surface *surface(qint64 handle) const;
    QList<qint64> handles() const;

    void setFrameSource(qint64 handle, VideoFrameSource *source);

    // Frames drawn for the surface in this process, across every item that drew it (a surface
    // unplaced and placed again gets a new item); read by reports of a picture that never moves.
    void noteFrameDrawn(qint64 handle) { ++_framesDrawn[handle]; }
    int framesDrawn(qint64 handle) const { return _framesDrawn.value(handle, 0); }

    // The embedding component's side (called by its native library through the meta-object system).
    Q_INVOKABLE void attach(qint64 handle, QRect physical, double devicePixelRatio);
    Q_INVOKABLE void move(qint64 handle, QRect physical);
    Q_INVOKABLE void detach(qint64 handle);
    Q_INVOKABLE void show(qint64 handle) { showWindow(handle, true); }
    // Leaves the main window taking mouse and keyboard input.
    Q_INVOKABLE void restoreInput();

    // The layer that draws placed surfaces (one per process: the main window's).
    void setLayer(QQuickItem *layer);
    QQuickItem *layer() const { return _layer; }

    // Test hooks: destroy a surface as if from outside; make the next creations fail.
    void destroyForTesting(qint64 handle);
    void setFailCreationsForTesting(bool fail) { _failCreations = fail; }
    void resetForTesting();

signals:
    void surfaceChanged(qint64 handle);
    void surfaceRemoved(qint64 handle);

private:
    VideoSurfaceRegistry();
    QHash<qint64, Surface> _surfaces;
    QHash<qint64, int> _framesDrawn;
    qint64 _nextHandle = 0x10001;
    bool _failCreations = false;
    QPointer<QQuickItem> _layer;
};
