#include "platform/video_surface_layer.h"

#include "platform/video_surfaces.h"
#include "utils/log.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QtGui/qguiapplication_platform.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

// What the item hands to the scene graph's side. One UI thread renders (the basic render loop),
// so the render node and the underlay read it on the thread that writes it.
struct VideoSurfaceDrawing {
    qint64 handle = 0;
    QPointer<VideoFrameSource> source;
    std::atomic<int> frames {0};
    bool newFrame = true;
    // OpenGL underlay: the surface's rectangle in the window's pixels (top-left origin).
    bool underlayVisible = false;
    QRect target;
    QSize framebuffer;
};

namespace {

void countFrame(VideoSurfaceDrawing &d)
{
    ++d.frames;
    VideoSurfaceRegistry::instance().noteFrameDrawn(d.handle);
}

// Whether this X display offers direct rendering on a graphics device (DRI3, DRI2, or the
// NVIDIA driver's own GLX). Without it Mesa can only rasterise in software.
std::optional<bool> x11DirectRendering()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const char *names[] = {"DRI3", "DRI2", "NV-GLX"};
    xcb_query_extension_cookie_t cookies[3];
    for (int i = 0; i < 3; ++i)
        cookies[i] = xcb_query_extension(c, uint16_t(std::strlen(names[i])), names[i]);
    bool present = false;
    for (auto &cookie : cookies) {
        if (xcb_query_extension_reply_t *r = xcb_query_extension_reply(c, cookie, nullptr)) {
            present = present || r->present;
            std::free(r);
        }
    }
    return present;
}

// The OpenGL renderer string of this display, from a throw-away context; empty without OpenGL.
QByteArray openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *text = context.functions()->glGetString(GL_RENDERER);
    const QByteArray renderer = text ? QByteArray(reinterpret_cast<const char *>(text)) : QByteArray();
    context.doneCurrent();
    return renderer;
}

// Lines start 64-byte aligned (libmpv's converter takes its fast path there); allocated once per size.
QImage alignedFrame(QSize size)
{
    const qsizetype stride = ((qsizetype(size.width()) * 4 + 63) / 64) * 64;
    void *data = std::aligned_alloc(64, size_t(stride * size.height()));
    if (!data)
        return {};
    QImage image(
        static_cast<uchar *>(data), size.width(), size.height(), stride, QImage::Format_RGB32,
        [](void *p) { std::free(p); }, data);
    image.fill(Qt::black);
    return image;
}

// Software scene graph: libmpv writes the frame straight into the window's backing store at the
// item's rectangle. Where that cannot be done (a partial repaint, a transform, opacity, another
// pixel format such as a window grab), it goes through one kept frame drawn with the painter.
class SoftwareVideoNode final : public QSGRenderNode {
public:
    SoftwareVideoNode(QQuickWindow *window, std::shared_ptr<VideoSurfaceDrawing> drawing)
        : _window(window), _drawing(std::move(drawing))
    {}

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering | OpaqueRendering; }
    QRectF rect() const override { return _rect; }
    void setRect(const QRectF &rect) { _rect = rect; }

    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            _window->rendererInterface()->getResource(_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        VideoFrameSource *source = _drawing->source;
        const bool renderable = source && source->renderApi() == VideoFrameSource::Api::Software;
        const QTransform world = matrix()->toTransform();
        const QRectF logical = world.mapRect(_rect);
        QPaintDevice *device = painter->device();
        const qreal dpr = device->devicePixelRatioF();
        const QRect pixels(qRound(logical.x() * dpr), qRound(logical.y() * dpr), qRound(logical.width() * dpr),
                           qRound(logical.height() * dpr));
        if (pixels.isEmpty())
            return;
        const QRegion *clip = state->clipRegion();
        const bool wholeRect = !clip || clip->isEmpty() || QRegion(logical.toAlignedRect()).subtracted(*clip).isEmpty();
        const bool newFrame = _drawing->newFrame;
        _drawing->newFrame = false;

        if (renderable && wholeRect && !world.isRotating() && inheritedOpacity() >= 1.0 && !painter->hasClipping()
            && device->devType() == QInternal::Image) {
            auto *image = static_cast<QImage *>(device);
            // Qt keeps even an opaque window's backing store as premultiplied ARGB (faster
            // blending); opaque pixels are the same bytes in both formats.
            const bool storeFormat
                = image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied;
            if (storeFormat && image->rect().contains(pixels)) {
                // constBits: the painter is drawing into this very memory; it must not detach.
                uchar *origin = const_cast<uchar *>(std::as_const(*image).constBits())
                                + pixels.y() * image->bytesPerLine() + pixels.x() * 4;
                if (source->renderSoftware(origin, pixels.size(), image->bytesPerLine())) {
                    if (newFrame)
                        countFrame(*_drawing);
                    _keptCurrent = false;
                    return;
                }
            }
        }

        if (_kept.size() != pixels.size()) {
            _kept = alignedFrame(pixels.size());
            _keptCurrent = false;
        }
        if (_kept.isNull())
            return;
        if (newFrame || !_keptCurrent) {
            if (renderable && source->renderSoftware(_kept.bits(), _kept.size(), _kept.bytesPerLine())) {
                if (newFrame)
                    countFrame(*_drawing);
            } else {
                _kept.fill(Qt::black);
            }
            _keptCurrent = true;
        }
        painter->save();
        painter->setTransform(QTransform());
        if (clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::IntersectClip);
        painter->setOpacity(inheritedOpacity());
        if (world.isRotating()) {
            painter->setTransform(world);
            painter->drawImage(_rect, _kept);
        } else {
            painter->drawImage(logical, _kept);
        }
        painter->restore();
    }

private:
    QQuickWindow *_window;
    std::shared_ptr<VideoSurfaceDrawing> _drawing;
    QRectF _rect;
    QImage _kept;
    bool _keptCurrent = false;
};

// OpenGL scene graph: called as the window's render pass begins, after its clear and before the
// scene is drawn, with the window's framebuffer bound.
void drawUnderlay(QQuickWindow *window, VideoSurfaceDrawing &d)
{
    VideoFrameSource *source = d.source;
    if (d.target.isEmpty() || d.framebuffer.isEmpty())
        return;
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return;
    const bool video = d.underlayVisible && source && source->renderApi() == VideoFrameSource::Api::OpenGL;
    window->beginExternalCommands();
    // The scene graph leaves its last pipeline's state behind (depth and stencil tests, blending,
    // scissor): libmpv expects the context's defaults, and its picture, drawn at the far depth,
    // fails a depth test left on, leaving only its black clear.
    QQuickOpenGLUtils::resetOpenGLState();
    const GLuint fbo = gl->defaultFramebufferObject();
    if (video) {
        source->renderOpenGl(int(fbo), d.framebuffer, d.target, true);
        if (d.newFrame) {
            d.newFrame = false;
            countFrame(d);
        }
    }
    QOpenGLFunctions *f = gl->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const QRect full(QPoint(0, 0), d.framebuffer);
    const QRect t = d.target.intersected(full);
    if (!video) {
        // A placed surface that is hidden is black, not the window's colour.
        if (!t.isEmpty()) {
            f->glClearColor(0, 0, 0, 1);
            f->glEnable(GL_SCISSOR_TEST);
            f->glScissor(t.x(), full.height() - t.y() - t.height(), t.width(), t.height());
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glDisable(GL_SCISSOR_TEST);
        }
    } else if (t != full) {
        // libmpv fills its whole framebuffer: give the rest back the window's colour (bottom-up).
        const QColor c = window->color();
        f->glClearColor(c.redF(), c.greenF(), c.blueF(), c.alphaF());
        f->glEnable(GL_SCISSOR_TEST);
        const int h = full.height();
        const QRect strips[4] = {QRect(0, 0, full.width(), t.top()),                         // above
                                 QRect(0, t.bottom() + 1, full.width(), h - t.bottom() - 1), // below
                                 QRect(0, t.top(), t.left(), t.height()),                    // left
                                 QRect(t.right() + 1, t.top(), full.width() - t.right() - 1, t.height())};
        for (const QRect &s : strips) {
            if (s.isEmpty())
                continue;
            f->glScissor(s.x(), h - s.y() - s.height(), s.width(), s.height());
            f->glClear(GL_COLOR_BUFFER_BIT);
        }
        f->glDisable(GL_SCISSOR_TEST);
    }
    window->endExternalCommands();
}

} // namespace

VideoSurfaceLayer::VideoSurfaceLayer(QQuickItem *parent) : QQuickItem(parent)
{
    auto &registry = VideoSurfaceRegistry::instance();
    connect(&registry, &VideoSurfaceRegistry::surfaceChanged, this, &VideoSurfaceLayer::_sync);
    connect(&registry, &VideoSurfaceRegistry::surfaceRemoved, this, &VideoSurfaceLayer::_remove);
    // Placement is given in window coordinates: follow this layer's own movement too.
    auto resyncAll = [this] {
        for (qint64 h : _items.keys())
            _sync(h);
    };
    connect(this, &QQuickItem::xChanged, this, resyncAll);
    connect(this, &QQuickItem::yChanged, this, resyncAll);
}

void VideoSurfaceLayer::prepareGraphics()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        qCInfo(lcPlayer).noquote() << "video render path chosen by the environment: QT_QUICK_BACKEND="
                                          + qEnvironmentVariable("QT_QUICK_BACKEND");
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcPlayer).noquote() << "video render path: software (no display)";
        return;
    }
    // A software rasteriser runs libmpv's OpenGL shaders on the processor and shows only a few
    // frames in a hundred; libmpv's software renderer shows every frame at less cost there.
    // Loading OpenGL only to read its renderer's name costs as much as the whole start-up: an X
    // display without direct rendering can only have a software rasteriser.
    const bool forcedSoftware = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
    if (forcedSoftware || x11DirectRendering() == false) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcPlayer).noquote() << QStringLiteral("video render path: software (OpenGL renderer: a software "
                                                     "rasteriser, %1)")
                                          .arg(forcedSoftware ? QStringLiteral("LIBGL_ALWAYS_SOFTWARE")
                                                              : QStringLiteral("no direct rendering on this display"));
        return;
    }
    const QByteArray renderer = openGlRenderer();
    const bool software = renderer.isEmpty() || isSoftwareRasteriser(renderer);
    QQuickWindow::setGraphicsApi(software ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
    qCInfo(lcPlayer).noquote() << QStringLiteral("video render path: %1 (OpenGL renderer: %2)")
                                      .arg(software ? QStringLiteral("software") : QStringLiteral("OpenGL"),
                                           renderer.isEmpty() ? QStringLiteral("none") : QString::fromUtf8(renderer));
}

VideoSurfaceLayer::~VideoSurfaceLayer()
{
    if (VideoSurfaceRegistry::instance().layer() == this)
        VideoSurfaceRegistry::instance().setLayer(nullptr);
}

void VideoSurfaceLayer::componentComplete()
{
    QQuickItem::componentComplete();
    VideoSurfaceRegistry::instance().setLayer(this);
    for (qint64 h : VideoSurfaceRegistry::instance().handles())
        _sync(h);
}

void VideoSurfaceLayer::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window)
        VideoSurfaceRegistry::instance().setLayer(this);
}

void VideoSurfaceLayer::_sync(qint64 handle)
{
    const auto *surface = VideoSurfaceRegistry::instance().surface(handle);
    if (!surface || !surface->placed) {
        _remove(handle);
        return;
    }
    QPointer<QQuickItem> &item = _items[handle];
    if (!item)
        item = new VideoSurfaceItem(handle, this);
    const qreal dpr = surface->devicePixelRatio;
    const QRectF logical(surface->placement.left() / dpr, surface->placement.top() / dpr,
                         surface->placement.width() / dpr, surface->placement.height() / dpr);
    const QPointF origin = mapFromScene(logical.topLeft());
    item->setPosition(origin);
    item->setSize(logical.size());
    item->setVisible(true);
    item->update();
    _updateHole();
}

void VideoSurfaceLayer::_remove(qint64 handle)
{
    QPointer<QQuickItem> item = _items.take(handle);
    if (item)
        item->deleteLater();
    _updateHole();
}

void VideoSurfaceLayer::_updateHole()
{
    QRectF hole;
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL)
        for (const QPointer<QQuickItem> &item : std::as_const(_items))
            if (item)
                hole = hole.united(QRectF(item->position(), item->size()));
    if (hole == _videoHole)
        return;
    _videoHole = hole;
    emit videoHoleChanged();
}

// ---------------------------------------------------------------------------------------------

VideoSurfaceItem::VideoSurfaceItem(qint64 handle, QQuickItem *parent)
    : QQuickItem(parent), _handle(handle), _drawing(std::make_shared<VideoSurfaceDrawing>())
{
    _drawing->handle = handle;
    setFlag(ItemHasContents, true);
}

VideoSurfaceItem::~VideoSurfaceItem()
{
    if (_underlayConnection)
        disconnect(_underlayConnection);
}

int VideoSurfaceItem::framesRendered() const
{
    return _drawing->frames.load();
}

void VideoSurfaceItem::_bindSource(VideoFrameSource *source)
{
    if (_source == source)
        return;
    if (_source)
        disconnect(_source, nullptr, this, nullptr);
    _source = source;
    _drawing->source = source;
    if (_source) {
        connect(_source, &VideoFrameSource::frameAvailable, this, &VideoSurfaceItem::_onFrame);
        connect(_source, &VideoFrameSource::renderContextRequested, this, [this] { update(); });
    }
    _drawing->newFrame = true;
}

void VideoSurfaceItem::_onFrame()
{
    _drawing->newFrame = true;
    update();
}

QSGNode *VideoSurfaceItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const auto *surface = VideoSurfaceRegistry::instance().surface(_handle);
    QQuickWindow *win = window();
    if (!surface || !win) {
        delete old;
        _nodeIsBlack = false;
        return nullptr;
    }
    _bindSource(surface->source);
    const qreal dpr = win->effectiveDevicePixelRatio();
    const QSize pixels(qMax(1, int(width() * dpr)), qMax(1, int(height() * dpr)));
    const auto api = win->rendererInterface()->graphicsApi();

    // The render context is made as soon as the surface is shown, or placed while the player asks
    // for one: the player loads a file only once it exists.
    if (api == QSGRendererInterface::OpenGL) {
        delete old;
        _nodeIsBlack = false;
        _openGlUnderlay(surface->visible);
        return nullptr;
    }
    if (!surface->visible) {
        if (_source && _source->isRenderContextRequested())
            _source->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
        return _blackNode(old);
    }
    if (_nodeIsBlack) {
        delete old;
        old = nullptr;
        _nodeIsBlack = false;
    }
    return _softwareNode(old, pixels);
}

QSGNode *VideoSurfaceItem::_blackNode(QSGNode *old)
{
    if (!_nodeIsBlack) {
        delete old;
        old = nullptr;
    }
    auto *node = static_cast<QSGRectangleNode *>(old);
    if (!node) {
        node = window()->createRectangleNode();
        node->setColor(Qt::black);
        _nodeIsBlack = true;
    }
    node->setRect(boundingRect());
    return node;
}

QSGNode *VideoSurfaceItem::_softwareNode(QSGNode *old, QSize)
{
    if (_source)
        _source->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    auto *node = static_cast<SoftwareVideoNode *>(old);
    if (!node)
        node = new SoftwareVideoNode(window(), _drawing);
    node->setRect(boundingRect());
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

void VideoSurfaceItem::_openGlUnderlay(bool visible)
{
    QQuickWindow *win = window();
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (_source && gl) {
        auto getProcAddress = [](void *ctx, const char *name) -> void * {
            return reinterpret_cast<void *>(static_cast<QOpenGLContext *>(ctx)->getProcAddress(name));
        };
        const bool existed = _source->hasRenderContext();
        if (_source->ensureRenderContext(VideoFrameSource::Api::OpenGL, getProcAddress, gl) && !existed) {
            // The render context lives as long as the scene graph's OpenGL context, not the item:
            // it goes when that context goes, on its thread.
            QPointer<VideoFrameSource> s(_source);
            connect(
                win, &QQuickWindow::sceneGraphInvalidated, win,
                [s] {
                    if (s)
                        s->freeRenderContext();
                },
                Qt::DirectConnection);
        }
    }
    const qreal dpr = win->effectiveDevicePixelRatio();
    const QRectF scene = mapRectToScene(boundingRect());
    _drawing->target = QRect(qRound(scene.x() * dpr), qRound(scene.y() * dpr), qRound(scene.width() * dpr),
                             qRound(scene.height() * dpr));
    _drawing->framebuffer = QSize(qRound(win->width() * dpr), qRound(win->height() * dpr));
    _drawing->underlayVisible = visible;
    if (_underlayWindow != win) {
        if (_underlayConnection)
            disconnect(_underlayConnection);
        _underlayWindow = win;
        _underlayConnection = connect(
            win, &QQuickWindow::beforeRenderPassRecording, win, [win, d = _drawing] { drawUnderlay(win, *d); },
            Qt::DirectConnection);
    }
}

void VideoSurfaceItem::releaseResources()
{
    _drawing->underlayVisible = false;
}
