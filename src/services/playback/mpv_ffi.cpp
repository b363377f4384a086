/*
 * Opens libmpv at run time, looks up its exports into function pointers and forwards calls through
 * them. Construction either binds each required export or throws, so the wrappers call those
 * pointers without a test; the two optional ones are tested at each use. Texts are copied into
 * NativeText or NativeArgs objects that live just as long as the call they serve. The library path
 * is shared by the whole process and read when an instance is constructed.
 */
#include "services/playback/mpv_ffi.h"

#include "utils/errors.h"

#include <QByteArray>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <vector>

namespace {
// Empty selects the default soname. A change affects instances constructed afterwards, not a
// library already open.
QString g_libraryPath;

// A NUL-terminated UTF-8 copy in native memory, released when it goes out of scope.
class NativeText {
public:
    // The size counts UTF-8 bytes, not characters: "é" is 2 bytes, so 3 are allocated with the
    // terminator.
    explicit NativeText(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        _data = static_cast<char *>(std::malloc(size_t(utf8.size()) + 1));
        if (!_data)
            throw std::bad_alloc();
        std::memcpy(_data, utf8.constData(), size_t(utf8.size()));
        _data[utf8.size()] = '\0';
    }
    ~NativeText() { std::free(_data); }
    NativeText(const NativeText &) = delete;
    NativeText &operator=(const NativeText &) = delete;
    // The vector in NativeArgs needs a move, as copying is deleted. The source is left null, and
    // free() ignores null, so each buffer is released once.
    NativeText(NativeText &&other) noexcept : _data(other._data) { other._data = nullptr; }
    const char *get() const { return _data; }

private:
    char *_data;
};

// A null-terminated array of UTF-8 copies in native memory, released when it goes out of scope.
class NativeArgs {
public:
    // Three arguments, such as seek, 1.500 and absolute, give four slots, the last one null:
    // libmpv takes no count and stops at that null.
    explicit NativeArgs(const QStringList &args)
    {
        _texts.reserve(size_t(args.size()));
        for (const QString &arg : args)
            _texts.emplace_back(arg);
        _argv = static_cast<const char **>(std::calloc(size_t(args.size()) + 1, sizeof(char *)));
        if (!_argv)
            throw std::bad_alloc();
        // The array only borrows these pointers; the buffers stay owned by _texts, so get() is
        // valid no longer than this object.
        for (size_t i = 0; i < _texts.size(); ++i)
            _argv[i] = _texts[i].get();
        _argv[_texts.size()] = nullptr;
    }
    ~NativeArgs() { std::free(_argv); }
    NativeArgs(const NativeArgs &) = delete;
    NativeArgs &operator=(const NativeArgs &) = delete;
    const char **get() const { return _argv; }

private:
    std::vector<NativeText> _texts;
    const char **_argv;
};

// Fn is deduced from the target pointer, and dlsym() carries no type information, so the declared
// signature in the header must match the export's own.
template<typename Fn> void bind(void *lib, const char *name, Fn &target)
{
    void *symbol = dlsym(lib, name);
    if (!symbol)
        throw PlainException(QStringLiteral("libmpv export missing: %1").arg(QString::fromLatin1(name)));
    target = reinterpret_cast<Fn>(symbol);
}
} // namespace

QString MpvFfi::libraryName()
{
    return g_libraryPath.isEmpty() ? QStringLiteral("libmpv.so.2") : g_libraryPath;
}

void MpvFfi::setLibraryPathForTesting(const QString &path)
{
    g_libraryPath = path;
}

MpvFfi::MpvFfi()
{
    const QByteArray name = QFile::encodeName(libraryName());
    // RTLD_NOW resolves the library's function references here, so an unresolved one fails this
    // load and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    _lib = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!_lib)
        throw PlainException(QStringLiteral("libmpv could not be loaded: %1").arg(QString::fromLocal8Bit(dlerror())));
    try {
        _bindFunctions();
    } catch (const PlainException &) { // a library without an export we need is not kept open
        dlclose(_lib);
        _lib = nullptr;
        throw;
    }
}

// The first required export that is missing throws, which makes the constructor close the library.
void MpvFfi::_bindFunctions()
{
    bind(_lib, "mpv_create", _mpvCreate);
    bind(_lib, "mpv_initialize", _mpvInitialize);
    bind(_lib, "mpv_terminate_destroy", _mpvTerminateDestroy);
    bind(_lib, "mpv_set_option_string", _mpvSetOptionString);
    bind(_lib, "mpv_set_property_string", _mpvSetPropertyString);
    bind(_lib, "mpv_get_property_string", _mpvGetPropertyString);
    bind(_lib, "mpv_get_property", _mpvGetProperty);
    bind(_lib, "mpv_command_string", _mpvCommandString);
    bind(_lib, "mpv_command", _mpvCommandArray);
    bind(_lib, "mpv_observe_property", _mpvObserveProperty);
    bind(_lib, "mpv_wait_event", _mpvWaitEvent);
    bind(_lib, "mpv_free", _mpvFree);
    bind(_lib, "mpv_render_context_create", _mpvRenderContextCreate);
    bind(_lib, "mpv_render_context_set_update_callback", _mpvRenderContextSetUpdateCallback);
    bind(_lib, "mpv_render_context_render", _mpvRenderContextRender);
    bind(_lib, "mpv_render_context_free", _mpvRenderContextFree);
    bind(_lib, "mpv_set_property_async", _mpvSetPropertyAsync);
    bind(_lib, "mpv_command_async", _mpvCommandAsync);
    bind(_lib, "mpv_get_property_async", _mpvGetPropertyAsync);
    bind(_lib, "mpv_set_wakeup_callback", _mpvSetWakeupCallback);
    // These two are looked up without bind(), so a missing export leaves null and does not fail
    // construction.
    _mpvRequestLogMessages = reinterpret_cast<int (*)(void *, const char *)>(dlsym(_lib, "mpv_request_log_messages"));
    _mpvErrorString = reinterpret_cast<const char *(*)(int)>(dlsym(_lib, "mpv_error_string"));
}

// Without the export, or when it returns null, code -13 reads "error -13".
QString MpvFfi::errorString(int error) const
{
    if (_mpvErrorString)
        if (const char *text = _mpvErrorString(error))
            return QString::fromUtf8(text);
    return QStringLiteral("error %1").arg(error);
}

void *MpvFfi::create()
{
    return _mpvCreate();
}

int MpvFfi::initialize(void *handle)
{
    return _mpvInitialize(handle);
}

void MpvFfi::terminateDestroy(void *handle)
{
    _mpvTerminateDestroy(handle);
}

int MpvFfi::setOptionString(void *handle, const QString &name, const QString &value)
{
    NativeText n(name), v(value);
    return _mpvSetOptionString(handle, n.get(), v.get());
}

int MpvFfi::setPropertyString(void *handle, const QString &name, const QString &value)
{
    NativeText n(name), v(value);
    return _mpvSetPropertyString(handle, n.get(), v.get());
}

// None means that libmpv returned no value, which differs from an empty text. The returned buffer
// is libmpv's allocation, so it goes back through mpv_free and not free(), once its text has been
// copied.
std::optional<QString> MpvFfi::getPropertyString(void *handle, const QString &name)
{
    char *result = nullptr;
    {
        NativeText n(name);
        result = _mpvGetPropertyString(handle, n.get());
    }
    if (!result)
        return std::nullopt;
    QString text = QString::fromUtf8(result);
    _mpvFree(result);
    return text;
}

// The cell is read only on status 0, so a failed read gives none and cannot be mistaken for a real
// value of 0.
std::optional<qint64> MpvFfi::getPropertyInt64(void *handle, const QString &name)
{
    auto *cell = static_cast<int64_t *>(std::calloc(1, sizeof(int64_t)));
    if (!cell)
        throw std::bad_alloc();
    int status;
    {
        NativeText n(name);
        status = _mpvGetProperty(handle, n.get(), mpv::FormatInt64, cell);
    }
    std::optional<qint64> value;
    if (status == 0)
        value = qint64(*cell);
    std::free(cell);
    return value;
}

int MpvFfi::command(void *handle, const QStringList &args)
{
    NativeArgs argv(args);
    return _mpvCommandArray(handle, argv.get());
}

// The reply id comes last here but second in libmpv's own function; the other asynchronous
// wrappers reorder it likewise.
int MpvFfi::commandAsync(void *handle, const QStringList &args, quint64 replyId)
{
    NativeArgs argv(args);
    return _mpvCommandAsync(handle, replyId, argv.get());
}

int MpvFfi::observeProperty(void *handle, quint64 replyId, const QString &name, int format)
{
    NativeText n(name);
    return _mpvObserveProperty(handle, replyId, n.get(), format);
}

// False also covers a library that has the function but refuses the request.
bool MpvFfi::requestLogMessages(void *handle, const char *minLevel)
{
    if (!_mpvRequestLogMessages)
        return false;
    return _mpvRequestLogMessages(handle, minLevel) == 0;
}

int MpvFfi::setPropertyStringAsync(void *handle, const QString &name, const QString &value, quint64 replyId)
{
    // libmpv copies the value before returning.
    NativeText n(name), v(value);
    // For the string format libmpv expects a pointer to the char pointer, hence a named variable
    // whose address can be passed.
    const char *text = v.get();
    return _mpvSetPropertyAsync(handle, replyId, n.get(), mpv::FormatString, &text);
}

// The name is passed on unconverted, so it must already be NUL-terminated UTF-8. Reply id 0 is
// fixed, so replies to these writes cannot be told apart by id.
int MpvFfi::setPropertyDoubleAsync(void *handle, const char *name, double value)
{
    return _mpvSetPropertyAsync(handle, 0, name, mpv::FormatDouble, &value);
}

int MpvFfi::getPropertyAsync(void *handle, quint64 replyId, const QString &name, int format)
{
    NativeText n(name);
    return _mpvGetPropertyAsync(handle, replyId, n.get(), format);
}

// The context pointer is kept by libmpv beyond this call, so it must stay valid until the callback
// is cleared or the handle destroyed.
void MpvFfi::setWakeupCallback(void *handle, void (*callback)(void *), void *ctx)
{
    _mpvSetWakeupCallback(handle, callback, ctx);
}

// The parameter array has no count: it must end with a RenderParamInvalid entry, here and in
// renderContextRender().
int MpvFfi::renderContextCreate(void **context, void *handle, mpv::RenderParam *params)
{
    return _mpvRenderContextCreate(context, handle, params);
}

void MpvFfi::renderContextSetUpdateCallback(void *context, void (*callback)(void *), void *callbackCtx)
{
    _mpvRenderContextSetUpdateCallback(context, callback, callbackCtx);
}

int MpvFfi::renderContextRender(void *context, mpv::RenderParam *params)
{
    return _mpvRenderContextRender(context, params);
}

// Must come before terminateDestroy() on the handle the context was created from.
void MpvFfi::renderContextFree(void *context)
{
    _mpvRenderContextFree(context);
}
