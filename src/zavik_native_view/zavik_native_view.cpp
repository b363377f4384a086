#include "zavik_native_view/zavik_native_view.h"

#include "platform/video_surfaces.h"
#include "toolkit/platform_channel.h"
#include "zavik_native_view/native_view_ffi.h"

namespace {
const QString kChannel = QStringLiteral("zavik_native_view");
}

void ZavikNativeView::registerWith()
{
    PlatformChannel::setHandler(kChannel, [](QString, QVariant) -> QCoro::Task<QVariant> {
        // The surfaces' host must exist before the native side looks for it.
        VideoSurfaceRegistry::instance();
        co_return QVariant();
    });
}

QCoro::Task<void> ZavikNativeView::ensureInitialized()
{
    if (!PlatformChannel::hasHandler(kChannel))
        registerWith();
    co_await PlatformChannel(kChannel).invokeMethod(QString());
    FFI::ensureInitialized();
    FFI::nativeViewCoreEnsureInitialized();
}

// Nothing to re-attach on this platform: a surface stays with its window.
QCoro::Task<void> ZavikNativeView::reattachIfNeeded()
{
    co_return;
}
