#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class NativeView;

// One embedded native window (a player's host window), placed over the area of its view and
// re-placed at every frame while the view is shown.
class NativeViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the player page for its host window")
    Q_PROPERTY(qint64 handle READ handle CONSTANT)
public:
    explicit NativeViewController(qint64 handle, QObject *parent = nullptr);
    // While this says no (a newer page places the same window), the controller neither places,
    // moves nor ends the embedding of its window.
    void setOwnedWhile(std::function<bool()> owned) { _owned = std::move(owned); }
    bool owned() const { return !_owned || _owned(); }

    qint64 handle() const { return _handle; }

    // Throw when the view has no rectangle (not laid out) or is gone.
    void createNativeView();
    void refresh();
    // Resets hit testing (ignored when it fails), cancels the per-frame subscription, then ends
    // the embedding (throws when the native library was never bound).
    QCoro::Task<void> dispose();
    bool isDisposed() const { return !_subscription; }

    // Never throw.
    static void commitInteractiveWindow();
    static void releaseEmbedInputStack(qint64 handle);
    static void resetMainWindowHitTesting();

    // The view's on-screen rectangle in logical pixels of the window (translation only).
    std::optional<QRectF> rect() const;
    // Left, top, right, bottom in physical pixels, each cut toward zero.
    static std::array<qint64, 4> physicalRect(const QRectF &logical, double devicePixelRatio);

    NativeView *view() const { return _view; }

signals:
    // The event channel of the per-frame loop: posted by each build of the view.
    void resizeController();

private:
    friend class NativeView;
    void _attachView(NativeView *view);
    double _devicePixelRatio() const;
    std::array<qint64, 4> _physical() const;

    qint64 _handle;
    QPointer<NativeView> _view;
    QMetaObject::Connection _subscription;
    std::function<bool()> _owned;
};

// Reserves the area of an embedded native window. It paints nothing (the video is drawn by the
// surface beneath the pages); while shown it drives the controller's re-placement once per frame.
class NativeView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(NativeViewController *controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit NativeView(QQuickItem *parent = nullptr);
    ~NativeView() override;

    NativeViewController *controller() const { return _controller; }
    void setController(NativeViewController *controller);
    bool isOnScreen() const;

signals:
    void controllerChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;

private:
    void _scheduleFirstFrame();
    static QCoro::Task<void> _afterFirstFrame(QPointer<NativeView> view);

    QPointer<NativeViewController> _controller;
    bool _firstFrameScheduled = false;
};
