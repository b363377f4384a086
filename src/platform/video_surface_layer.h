#pragma once
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQuickWindow;

class VideoFrameSource;

// The layer of the main window, beneath the page stack, in which placed video surfaces are drawn.
// It follows the registry: one child item per placed surface, at the surface's rectangle.
class VideoSurfaceLayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // On OpenGL, where the placed surfaces are (layer coordinates): libmpv draws them beneath the
    // whole scene, so the frame's background must leave this rectangle open. Empty otherwise.
    Q_PROPERTY(QRectF videoHole READ videoHole NOTIFY videoHoleChanged)
public:
    explicit VideoSurfaceLayer(QQuickItem *parent = nullptr);
    ~VideoSurfaceLayer() override;

    // Before the first window, after the application object: one UI thread for the scene graph,
    // OpenGL on a display (frames through libmpv's OpenGL render API), the software renderer
    // headless (its software render API).
    static void prepareGraphics();

    QRectF videoHole() const { return _videoHole; }

signals:
    void videoHoleChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void _sync(qint64 handle);
    void _remove(qint64 handle);
    void _updateHole();
    QHash<qint64, QPointer<QQuickItem>> _items;
    QRectF _videoHole;
};

struct VideoSurfaceDrawing;

// Draws one surface's frames, by the scene graph's backend. Software: a render node that has
// libmpv's software renderer write each frame straight into the window's backing store. OpenGL:
// libmpv draws into the window's own framebuffer before the scene (an underlay at the surface's
// rectangle), so the controls above blend over it. Black until the first frame, and black while
// the surface is hidden.
class VideoSurfaceItem : public QQuickItem {
    Q_OBJECT
public:
    VideoSurfaceItem(qint64 handle, QQuickItem *parent);
    ~VideoSurfaceItem() override;

    qint64 handle() const { return _handle; }
    // Frames libmpv has drawn for this surface.
    int framesRendered() const;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void releaseResources() override;

private:
    void _onFrame();
    void _bindSource(VideoFrameSource *source);
    QSGNode *_softwareNode(QSGNode *old, QSize pixels);
    QSGNode *_blackNode(QSGNode *old);
    void _openGlUnderlay(bool visible);

    qint64 _handle;
    QPointer<VideoFrameSource> _source;
    // Shared with the scene graph's side (the render node, the underlay's connection).
    std::shared_ptr<VideoSurfaceDrawing> _drawing;
    QPointer<QQuickWindow> _underlayWindow;
    QMetaObject::Connection _underlayConnection;
    bool _nodeIsBlack = false;
};
