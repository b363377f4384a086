#include "platform/video_surface_layer.h"

#include "platform/video_surfaces.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <cstdlib>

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
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    const QString platform = QGuiApplication::platformName();
    const bool headless = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        return; // chosen by the environment
    QQuickWindow::setGraphicsApi(headless ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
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
}

void VideoSurfaceLayer::_remove(qint64 handle)
{
    QPointer<QQuickItem> item = _items.take(handle);
    if (item)
        item->deleteLater();
}

// ---------------------------------------------------------------------------------------------

VideoSurfaceItem::VideoSurfaceItem(qint64 handle, QQuickItem *parent) : QQuickItem(parent), _handle(handle)
{
    setFlag(ItemHasContents, true);
}

VideoSurfaceItem::~VideoSurfaceItem()
{
    _releaseGl();
}

void VideoSurfaceItem::_bindSource(VideoFrameSource *source)
{
    if (_source == source)
        return;
    if (_source)
        disconnect(_source, nullptr, this, nullptr);
    _source = source;
    if (_source)
        connect(_source, &VideoFrameSource::frameAvailable, this, &VideoSurfaceItem::_onFrame);
    _frameDirty = true;
}

void VideoSurfaceItem::_onFrame()
{
    _frameDirty = true;
    update();
}

QSGNode *VideoSurfaceItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const auto *surface = VideoSurfaceRegistry::instance().surface(_handle);
    QQuickWindow *win = window();
    if (!surface || !win) {
        delete old;
        return nullptr;
    }
    _bindSource(surface->source);
    const qreal dpr = win->effectiveDevicePixelRatio();
    const QSize pixels(qMax(1, int(width() * dpr)), qMax(1, int(height() * dpr)));
    const auto api = win->rendererInterface()->graphicsApi();

    // The render context is made as soon as the surface is placed, shown or not: the player loads
    // a file only once it exists.
    QSGNode *node = nullptr;
    if (api == QSGRendererInterface::OpenGL)
        node = _openGlNode(old, _source, pixels);
    else
        node = _softwareNode(old, _source, pixels);
    if (!surface->visible) {
        delete node;
        return nullptr;
    }
    return node;
}

QSGNode *VideoSurfaceItem::_softwareNode(QSGNode *old, VideoFrameSource *source, QSize pixels)
{
    if (source)
        source->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
    bool changed = false;
    // A texture made from the last frame may still share its pixels: render into fresh ones then.
    if (!_image || _image->size() != pixels || (_frameDirty && !_image->isDetached())) {
        // 64-byte aligned lines let libmpv's converter take its fast path.
        const qsizetype stride = ((qsizetype(pixels.width()) * 4 + 63) / 64) * 64;
        void *data = std::aligned_alloc(64, size_t(stride * pixels.height()));
        _image = std::make_shared<QImage>(static_cast<uchar *>(data), pixels.width(), pixels.height(), stride,
                                          QImage::Format_RGBX8888, [](void *p) { std::free(p); }, data);
        _frameDirty = true;
        changed = true;
    }
    const bool fresh = changed;
    if (_frameDirty && source && source->renderSoftware(*_image)) {
        ++_framesRendered;
        changed = true;
    } else if (fresh) {
        _image->fill(Qt::black);
    }
    _frameDirty = false;
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        changed = true;
    }
    if (changed || !node->texture())
        node->setTexture(window()->createTextureFromImage(*_image));
    node->setRect(boundingRect());
    return node;
}

QSGNode *VideoSurfaceItem::_openGlNode(QSGNode *old, VideoFrameSource *source, QSize pixels)
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return old;
    QOpenGLFunctions *f = gl->functions();
    if (source) {
        auto getProcAddress = [](void *ctx, const char *name) -> void * {
            return reinterpret_cast<void *>(static_cast<QOpenGLContext *>(ctx)->getProcAddress(name));
        };
        const bool existed = source->hasRenderContext();
        if (source->ensureRenderContext(VideoFrameSource::Api::OpenGL, getProcAddress, gl) && !existed) {
            // The render context lives as long as the scene graph's OpenGL context, not the item:
            // it goes when that context goes, on its thread.
            QPointer<VideoFrameSource> s(source);
            connect(window(), &QQuickWindow::sceneGraphInvalidated, window(), [s] {
                if (s)
                    s->freeRenderContext();
            }, Qt::DirectConnection);
        }
    }
    bool recreated = false;
    if (!_glTexture || _glSize != pixels) {
        _releaseGl();
        f->glGenTextures(1, &_glTexture);
        f->glBindTexture(GL_TEXTURE_2D, _glTexture);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pixels.width(), pixels.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glGenFramebuffers(1, &_glFbo);
        f->glBindFramebuffer(GL_FRAMEBUFFER, _glFbo);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _glTexture, 0);
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
        _glSize = pixels;
        _frameDirty = true;
        recreated = true;
    }
    if (_frameDirty && source && source->hasRenderContext()) {
        source->renderOpenGl(int(_glFbo), pixels.width(), pixels.height());
        ++_framesRendered;
        f->glBindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebufferObject());
        // libmpv leaves its own GL state behind.
        QQuickOpenGLUtils::resetOpenGLState();
    }
    _frameDirty = false;
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        recreated = true;
    }
    if (recreated || !node->texture())
        node->setTexture(QNativeInterface::QSGOpenGLTexture::fromNative(_glTexture, window(), pixels));
    node->setRect(boundingRect());
    node->markDirty(QSGNode::DirtyMaterial);
    return node;
}

void VideoSurfaceItem::releaseResources()
{
    // The texture and framebuffer belong to the scene graph's context: free them on its thread.
    if (!window() || (!_glTexture && !_glFbo))
        return;
    const unsigned texture = _glTexture, fbo = _glFbo;
    _glTexture = _glFbo = 0;
    class Job : public QRunnable {
    public:
        Job(unsigned t, unsigned f) : t(t), f(f) {}
        void run() override
        {
            if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
                gl->functions()->glDeleteFramebuffers(1, &f);
                gl->functions()->glDeleteTextures(1, &t);
            }
        }
        unsigned t, f;
    };
    window()->scheduleRenderJob(new Job(texture, fbo), QQuickWindow::NoStage);
}

void VideoSurfaceItem::_releaseGl()
{
    if (!_glTexture && !_glFbo)
        return;
    if (QOpenGLContext *gl = QOpenGLContext::currentContext()) {
        gl->functions()->glDeleteFramebuffers(1, &_glFbo);
        gl->functions()->glDeleteTextures(1, &_glTexture);
    }
    _glTexture = _glFbo = 0;
}
