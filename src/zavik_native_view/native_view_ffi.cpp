/*
 * Binds the native view plugin's exports at run time and forwards calls to them.
 * ensureInitialized() must succeed first: it fills one process-wide table, g_bound, from the
 * shared library or from a binder set for tests. Each wrapper then fetches that table through
 * bound(), which throws StateError while it is empty, and narrows its integers to 32 bits for the
 * call.
 */
#include "zavik_native_view/native_view_ffi.h"

#include "utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>
#include <optional>

namespace {
std::optional<FFI::Functions> g_bound;
std::function<FFI::Functions()> g_binder;
QString g_pathOverride;

// The name serves only the error text; the caller picks the function from the returned table.
const FFI::Functions &bound(const char *name)
{
    if (!g_bound)
        throw StateError(QStringLiteral("native view function %1 is not bound").arg(QLatin1String(name)));
    return *g_bound;
}

// Fn is deduced from the table field, so the field's declared type must match the export's real
// signature; dlsym cannot check it.
template<typename Fn> void bindExport(void *lib, const char *name, Fn &target)
{
    void *symbol = dlsym(lib, name);
    if (!symbol)
        throw PlainException(QStringLiteral("zavik_native_view_plugin: export %1 missing").arg(QLatin1String(name)));
    target = reinterpret_cast<Fn>(symbol);
}
} // namespace

QString FFI::libraryPath()
{
    if (!g_pathOverride.isEmpty())
        return g_pathOverride;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libzavik_native_view_plugin.so"));
}

void FFI::ensureInitialized()
{
    // Binding twice is an error, not a no-op; isBound() lets a caller ask first.
    if (g_bound)
        throw StateError(QStringLiteral("zavik_native_view_plugin is already bound"));
    if (g_binder) {
        // If the binder throws, g_bound stays empty and binding can be tried again.
        g_bound = g_binder();
        return;
    }
    const QString path = libraryPath();
    // RTLD_NOW resolves the library's undefined symbols here, so a missing dependency fails at
    // load and not at a later call. The library stays loaded, as the bound pointers lead into it.
    void *lib = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        throw PlainException(
            QStringLiteral("Failed to load dynamic library '%1': %2").arg(path, QString::fromLocal8Bit(dlerror())));
    // Filled locally and published only once all seven exports are found, so a missing one never
    // leaves a half-filled table.
    Functions f;
    bindExport(lib, "NativeViewCoreEnsureInitialized", f.nativeViewCoreEnsureInitialized);
    bindExport(lib, "NativeViewCoreCreateNativeView", f.nativeViewCoreCreateNativeView);
    bindExport(lib, "NativeViewCoreDisposeNativeView", f.nativeViewCoreDisposeNativeView);
    bindExport(lib, "NativeViewCoreSetHitTestBehavior", f.nativeViewCoreSetHitTestBehavior);
    bindExport(lib, "NativeViewCoreReleaseEmbedInputStack", f.nativeViewCoreReleaseEmbedInputStack);
    bindExport(lib, "NativeViewCoreCommitInteractiveWindow", f.nativeViewCoreCommitInteractiveWindow);
    bindExport(lib, "NativeViewCoreResizeNativeView", f.nativeViewCoreResizeNativeView);
    g_bound = f;
}

bool FFI::isBound()
{
    return g_bound.has_value();
}

// Integers cross as their low 32 bits.
void FFI::nativeViewCoreEnsureInitialized()
{
    bound("NativeViewCoreEnsureInitialized").nativeViewCoreEnsureInitialized();
}

void FFI::nativeViewCoreCreateNativeView(qint64 handle, qint64 left, qint64 top, qint64 right, qint64 bottom,
                                         double devicePixelRatio)
{
    // A negative edge wraps: left -5 crosses as 4294967291, which has the same 32 bits as a signed
    // -5.
    bound("NativeViewCoreCreateNativeView")
        .nativeViewCoreCreateNativeView(uint32_t(handle), uint32_t(left), uint32_t(top), uint32_t(right),
                                        uint32_t(bottom), devicePixelRatio);
}

void FFI::nativeViewCoreDisposeNativeView(qint64 handle)
{
    bound("NativeViewCoreDisposeNativeView").nativeViewCoreDisposeNativeView(uint32_t(handle));
}

void FFI::nativeViewCoreSetHitTestBehavior(qint64 behavior)
{
    bound("NativeViewCoreSetHitTestBehavior").nativeViewCoreSetHitTestBehavior(uint32_t(behavior));
}

void FFI::nativeViewCoreReleaseEmbedInputStack(qint64 handle)
{
    bound("NativeViewCoreReleaseEmbedInputStack").nativeViewCoreReleaseEmbedInputStack(uint32_t(handle));
}

void FFI::nativeViewCoreCommitInteractiveWindow()
{
    bound("NativeViewCoreCommitInteractiveWindow").nativeViewCoreCommitInteractiveWindow();
}

void FFI::nativeViewCoreResizeNativeView(qint64 handle, qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    bound("NativeViewCoreResizeNativeView")
        .nativeViewCoreResizeNativeView(uint32_t(handle), uint32_t(left), uint32_t(top), uint32_t(right),
                                        uint32_t(bottom));
}

void FFI::setBinderForTesting(std::function<Functions()> binder)
{
    // Takes effect at the next ensureInitialized(); an empty function brings back loading from the
    // library.
    g_binder = std::move(binder);
}

void FFI::resetForTesting()
{
    // Clears only the table, so binding can run again; the binder and the path override stay set.
    g_bound.reset();
}

void FFI::setLibraryPathForTesting(const QString &path)
{
    // An empty path returns to the library beside the executable.
    g_pathOverride = path;
}
