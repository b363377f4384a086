#pragma once
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

class VideoFrameSource;

// The layer of the main window, beneath the page stack, in which placed video surfaces are drawn.
// It follows the registry: one child item per placed surface, at the surface's rectangle.
class VideoSurfaceLayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit VideoSurfaceLayer(QQuickItem *parent = nullptr);
    ~VideoSurfaceLayer() override;

    // Before the first window, after the application object: one UI thread for the scene graph,
    // OpenGL on a display (frames through libmpv's OpenGL render API), the software renderer
    // headless (its software render API).
    static void prepareGraphics();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void _sync(qint64 handle);
    void _remove(qint64 handle);
    QHash<qint64, QPointer<QQuickItem>> _items;
};

// Draws one surface's frames: software render API into an image, or OpenGL into a texture, by the
// scene graph's backend. Black until the first frame.
class VideoSurfaceItem : public QQuickItem {
    Q_OBJECT
public:
    VideoSurfaceItem(qint64 handle, QQuickItem *parent);
    ~VideoSurfaceItem() override;

    qint64 handle() const { return _handle; }
    int framesRendered() const { return _framesRendered; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void releaseResources() override;

private:
    void _onFrame();
    void _bindSource(VideoFrameSource *source);
    QSGNode *_softwareNode(QSGNode *old, VideoFrameSource *source, QSize pixels);
    QSGNode *_openGlNode(QSGNode *old, VideoFrameSource *source, QSize pixels);
    void _releaseGl();

    qint64 _handle;
    QPointer<VideoFrameSource> _source;
    bool _frameDirty = true;
    int _framesRendered = 0;
    // Software path.
    std::shared_ptr<QImage> _image;
    // OpenGL path (owned by the scene graph's context).
    unsigned _glTexture = 0;
    unsigned _glFbo = 0;
    QSize _glSize;
};
