#pragma once
#include <QString>
#include <cstdint>
#include <functional>

// The seven functions of the embedding component's native library, bound once.
class FFI {
public:
    struct Functions {
        void (*nativeViewCoreEnsureInitialized)() = nullptr;
        void (*nativeViewCoreCreateNativeView)(uint32_t handle, uint32_t left, uint32_t top, uint32_t right,
                                               uint32_t bottom, double devicePixelRatio)
            = nullptr;
        void (*nativeViewCoreDisposeNativeView)(uint32_t handle) = nullptr;
        void (*nativeViewCoreSetHitTestBehavior)(uint32_t behavior) = nullptr;
        void (*nativeViewCoreReleaseEmbedInputStack)(uint32_t handle) = nullptr;
        void (*nativeViewCoreCommitInteractiveWindow)() = nullptr;
        void (*nativeViewCoreResizeNativeView)(uint32_t handle, uint32_t left, uint32_t top, uint32_t right,
                                               uint32_t bottom)
            = nullptr;
    };

    // Opens the library by full path (beside the executable) and binds the exports in order.
    // Throws when it is missing, lacks an export, or was bound already.
    static void ensureInitialized();
    static bool isBound();
    static QString libraryPath();

    // Each throws a StateError while unbound.
    static void nativeViewCoreEnsureInitialized();
    static void nativeViewCoreCreateNativeView(qint64 handle, qint64 left, qint64 top, qint64 right, qint64 bottom,
                                               double devicePixelRatio);
    static void nativeViewCoreDisposeNativeView(qint64 handle);
    static void nativeViewCoreSetHitTestBehavior(qint64 behavior);
    static void nativeViewCoreReleaseEmbedInputStack(qint64 handle);
    static void nativeViewCoreCommitInteractiveWindow();
    static void nativeViewCoreResizeNativeView(qint64 handle, qint64 left, qint64 top, qint64 right, qint64 bottom);

    // Test seams: bind these functions instead of opening a library; forget the binding; open
    // another file.
    static void setBinderForTesting(std::function<Functions()> binder);
    static void resetForTesting();
    static void setLibraryPathForTesting(const QString &path);
};
