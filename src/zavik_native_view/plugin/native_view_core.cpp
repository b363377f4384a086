// The native half of the embedding component: places the application's video surfaces at
// rectangles of the main window. It reaches its host (the surfaces' registry of the running
// application) through the application object, so it links nothing of the application itself.
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariant>
#include <cstdint>

#define NATIVE_VIEW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// The application's category of the same name (utils/log.h): this library links nothing of it.
Q_LOGGING_CATEGORY(lcNativeView, "tesmora.nativeview", QtInfoMsg)

QObject *host()
{
    if (!qApp)
        return nullptr;
    return qApp->property("tesmora.videoSurfaceHost").value<QObject *>();
}

// Calls the host's method by name; a host without it (an older application) is said in the log.
void call(QObject *host, const char *method, QGenericArgument a = QGenericArgument(),
          QGenericArgument b = QGenericArgument(), QGenericArgument c = QGenericArgument())
{
    if (!QMetaObject::invokeMethod(host, method, Qt::DirectConnection, a, b, c))
        qCWarning(lcNativeView, "native view: the host has no method %s", method);
}

QRect toRect(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    const int l = int(left), t = int(top), r = int(right), b = int(bottom);
    return QRect(l, t, qMax(0, r - l), qMax(0, b - t));
}
} // namespace

NATIVE_VIEW_EXPORT void NativeViewCoreEnsureInitialized()
{
    // Repeated calls are fine: there is nothing to set up beyond finding the host.
    host();
}

NATIVE_VIEW_EXPORT void NativeViewCoreCreateNativeView(uint32_t handle, uint32_t left, uint32_t top, uint32_t right,
                                                       uint32_t bottom, double devicePixelRatio)
{
    QObject *h = host();
    if (!h)
        return;
    call(h, "attach", Q_ARG(qint64, qint64(handle)), Q_ARG(QRect, toRect(left, top, right, bottom)),
         Q_ARG(double, devicePixelRatio));
    // An embedded window is drawn whenever it is shown: show it, so that a surface nobody shows
    // later (a trailer's) still has its picture.
    call(h, "show", Q_ARG(qint64, qint64(handle)));
}

NATIVE_VIEW_EXPORT void NativeViewCoreDisposeNativeView(uint32_t handle)
{
    if (QObject *h = host())
        call(h, "detach", Q_ARG(qint64, qint64(handle)));
}

NATIVE_VIEW_EXPORT void NativeViewCoreSetHitTestBehavior(uint32_t behavior)
{
    // Surfaces never take hits: every behaviour leaves input to the main window.
    Q_UNUSED(behavior)
    if (QObject *h = host())
        call(h, "restoreInput");
}

NATIVE_VIEW_EXPORT void NativeViewCoreReleaseEmbedInputStack(uint32_t handle)
{
    Q_UNUSED(handle)
    if (QObject *h = host())
        call(h, "restoreInput");
}

NATIVE_VIEW_EXPORT void NativeViewCoreCommitInteractiveWindow()
{
    if (QObject *h = host())
        call(h, "restoreInput");
}

NATIVE_VIEW_EXPORT void NativeViewCoreResizeNativeView(uint32_t handle, uint32_t left, uint32_t top, uint32_t right,
                                                       uint32_t bottom)
{
    if (QObject *h = host())
        call(h, "move", Q_ARG(qint64, qint64(handle)), Q_ARG(QRect, toRect(left, top, right, bottom)));
}
