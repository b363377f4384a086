#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Our own declarations of the libmpv records this binding reads or hands over. They follow the
// layout of libmpv's public client and render headers (natural alignment, 64-bit).
namespace mpv {
struct Event {
    int32_t eventId;
    int32_t error;
    uint64_t replyUserdata;
    void *data;
};
struct EventProperty {
    const char *name;
    int32_t format;
    void *data;
};
struct NodeList;
struct Node {
    union {
        char *string;
        int32_t flag;
        int64_t int64;
        double double_;
        NodeList *list;
        void *byteArray;
    } u;
    int32_t format;
};
struct NodeList {
    int32_t num;
    Node *values;
    char **keys; // null for an array
};
struct EventLogMessage {
    const char *prefix;
    const char *level;
    const char *text;
    int32_t logLevel;
};
struct EndFileData {
    int32_t reason; // 4: an error ended the file
    int32_t error;
};
struct RenderParam {
    int32_t type;
    void *data;
};
struct OpenGlInitParams {
    void *(*getProcAddress)(void *ctx, const char *name);
    void *getProcAddressCtx;
};
struct OpenGlFbo {
    int fbo;
    int w;
    int h;
    int internalFormat;
};

enum : int32_t {
    EventNone = 0,
    EventLogMessageId = 2,
    EventGetPropertyReply = 3,
    EventSetPropertyReply = 4,
    EventCommandReply = 5,
    EventEndFile = 7,
    EventFileLoaded = 8,
    EventPropertyChange = 22,
};
enum : int32_t {
    FormatNone = 0,
    FormatString = 1,
    FormatFlag = 3,
    FormatInt64 = 4,
    FormatDouble = 5,
    FormatNode = 6,
    FormatNodeArray = 7,
    FormatNodeMap = 8,
};
enum : int32_t {
    RenderParamInvalid = 0,
    RenderParamApiType = 1,
    RenderParamOpenGlInitParams = 2,
    RenderParamOpenGlFbo = 3,
    RenderParamFlipY = 4,
    RenderParamSwSize = 17,
    RenderParamSwFormat = 18,
    RenderParamSwStride = 19,
    RenderParamSwPointer = 20,
};
} // namespace mpv

// Thin binding of the libmpv client functions, opened at run time. Holds no player state: it
// converts texts to and from NUL-terminated UTF-8, owns the native memory of each call and returns
// libmpv's statuses unchanged.
class MpvFfi {
public:
    // Opens the library and binds every export; throws when the library or an export is missing.
    MpvFfi();

    void *create();
    int initialize(void *handle);
    void terminateDestroy(void *handle);
    int setOptionString(void *handle, const QString &name, const QString &value);
    int setPropertyString(void *handle, const QString &name, const QString &value);
    std::optional<QString> getPropertyString(void *handle, const QString &name);
    std::optional<qint64> getPropertyInt64(void *handle, const QString &name);
    int command(void *handle, const QStringList &args);
    int observeProperty(void *handle, quint64 replyId, const QString &name, int format);
    // Asks libmpv for its log messages at the given level and above; false when the library lacks it.
    bool requestLogMessages(void *handle, const char *minLevel);

    // Requests that return at once, without waiting for the player's core: the only property and
    // command calls safe on a thread that renders (a waiting call there stalls the video output
    // until its time-out). libmpv answers each with a reply event carrying `replyId`, but may carry
    // them out in any order (MpvRequestQueue keeps the order); the result is libmpv's status of
    // queueing it.
    int setPropertyStringAsync(void *handle, const QString &name, const QString &value, quint64 replyId = 0);
    int setPropertyDoubleAsync(void *handle, const char *name, double value);
    int commandAsync(void *handle, const QStringList &args, quint64 replyId = 0);
    // The value comes with the reply event (an `EventProperty` in the requested format).
    int getPropertyAsync(void *handle, quint64 replyId, const QString &name, int format);

    // `callback(ctx)` runs on one of libmpv's threads whenever new events wait; null clears it.
    void setWakeupCallback(void *handle, void (*callback)(void *), void *ctx);

    // Render API.
    int renderContextCreate(void **context, void *handle, mpv::RenderParam *params);
    void renderContextSetUpdateCallback(void *context, void (*callback)(void *), void *callbackCtx);
    int renderContextRender(void *context, mpv::RenderParam *params);
    void renderContextFree(void *context);

    // Bound callables, in the order in which they are looked up.
    void *_lib = nullptr;
    void *(*_mpvCreate)() = nullptr;
    int (*_mpvInitialize)(void *) = nullptr;
    void (*_mpvTerminateDestroy)(void *) = nullptr;
    int (*_mpvSetOptionString)(void *, const char *, const char *) = nullptr;
    int (*_mpvSetPropertyString)(void *, const char *, const char *) = nullptr;
    char *(*_mpvGetPropertyString)(void *, const char *) = nullptr;
    int (*_mpvGetProperty)(void *, const char *, int, void *) = nullptr;
    int (*_mpvCommandString)(void *, const char *) = nullptr; // bound, never called
    int (*_mpvCommandArray)(void *, const char **) = nullptr;
    int (*_mpvObserveProperty)(void *, uint64_t, const char *, int) = nullptr;
    mpv::Event *(*_mpvWaitEvent)(void *, double) = nullptr;
    void (*_mpvFree)(void *) = nullptr;
    int (*_mpvRenderContextCreate)(void **, void *, mpv::RenderParam *) = nullptr;
    void (*_mpvRenderContextSetUpdateCallback)(void *, void (*)(void *), void *) = nullptr;
    int (*_mpvRenderContextRender)(void *, mpv::RenderParam *) = nullptr;
    void (*_mpvRenderContextFree)(void *) = nullptr;
    int (*_mpvSetPropertyAsync)(void *, uint64_t, const char *, int, void *) = nullptr;
    int (*_mpvCommandAsync)(void *, uint64_t, const char **) = nullptr;
    int (*_mpvGetPropertyAsync)(void *, uint64_t, const char *, int) = nullptr;
    void (*_mpvSetWakeupCallback)(void *, void (*)(void *), void *) = nullptr;
    int (*_mpvRequestLogMessages)(void *, const char *) = nullptr; // optional
    const char *(*_mpvErrorString)(int) = nullptr;                 // optional

    // libmpv's text for an error code ("loading failed"); the code itself without the export.
    QString errorString(int error) const;

    // The file opened by construction: the library's soname unless a test names another file.
    static QString libraryName();
    static void setLibraryPathForTesting(const QString &path); // empty restores the default

private:
    void _bindFunctions();
};
