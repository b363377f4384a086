#include "services/playback/mpv_render_binding.h"
#include "utils/log.h"

#include "platform/video_surfaces.h"
#include "services/playback/mpv_properties.h"

#include <QDebug>
#include <algorithm>
#include <qopengl.h>
#include <utility>

MpvRenderBinding::MpvRenderBinding(MpvFfi *ffi, void *handle) : _ffi(ffi), _handle(handle)
{}

MpvRenderBinding::~MpvRenderBinding()
{
    freeRenderContext();
}

std::optional<VideoFrameSource::Api> MpvRenderBinding::renderApi() const
{
    if (!_context)
        return std::nullopt;
    return _api;
}

void MpvRenderBinding::_onUpdate(void *self)
{
    // Called on a libmpv thread: hand the news to the UI thread.
    QMetaObject::invokeMethod(static_cast<MpvRenderBinding *>(self), &VideoFrameSource::frameAvailable,
                              Qt::QueuedConnection);
}

bool MpvRenderBinding::ensureRenderContext(Api api, GetProcAddress getProcAddress, void *ctx)
{
    if (_context && _api == api)
        return true;
    freeRenderContext();
    char swType[] = "sw";
    char glType[] = "opengl";
    mpv::OpenGlInitParams glParams {getProcAddress, ctx};
    mpv::RenderParam params[3]
        = {{mpv::RenderParamInvalid, nullptr}, {mpv::RenderParamInvalid, nullptr}, {mpv::RenderParamInvalid, nullptr}};
    params[0] = {mpv::RenderParamApiType, api == Api::OpenGL ? glType : swType};
    if (api == Api::OpenGL)
        params[1] = {mpv::RenderParamOpenGlInitParams, &glParams};
    void *context = nullptr;
    if (_ffi->renderContextCreate(&context, _handle, params) < 0 || !context)
        return false;
    _context = context;
    _api = api;
    _renderContextRequested = false;
    if (api == Api::OpenGL)
        _relaxPictureOptions(getProcAddress, ctx);
    _ffi->renderContextSetUpdateCallback(_context, &MpvRenderBinding::_onUpdate, this);
    emit renderContextCreated();
    return true;
}

// The option table's scalers and deband are shader work sized for a graphics device: a software
// rasteriser runs them on the processor and shows only a few frames in a hundred. There they go
// back to libmpv's own defaults, before any file is loaded (a file waits for the render context).
void MpvRenderBinding::_relaxPictureOptions(GetProcAddress getProcAddress, void *ctx)
{
    if (std::exchange(_pictureOptionsChecked, true) || !getProcAddress)
        return;
    using GetString = const GLubyte *(QOPENGLF_APIENTRYP)(GLenum);
    const auto glGetString = reinterpret_cast<GetString>(getProcAddress(ctx, "glGetString"));
    const GLubyte *text = glGetString ? glGetString(GL_RENDERER) : nullptr;
    const QByteArray renderer = text ? QByteArray(reinterpret_cast<const char *>(text)) : QByteArray();
    if (!isSoftwareRasteriser(renderer))
        return;
    static const char *const names[] = {"scale", "cscale", "deband", "sigmoid-upscaling", "correct-downscaling"};
    QStringList reset;
    for (const char *name : names) {
        // On the render thread, and safe here only because no video output exists yet to wait on it.
        const QString option = QString::fromLatin1(name);
        const std::optional<QString> value
            = _ffi->getPropertyString(_handle, QString::fromLatin1(MpvProperty::optionDefault).arg(option));
        if (value && _ffi->setPropertyString(_handle, option, *value) >= 0)
            reset.append(QStringLiteral("%1=%2").arg(option, *value));
    }
    qCInfo(lcPlayer).noquote() << QStringLiteral("OpenGL renderer %1 is a software rasteriser: picture options "
                                                 "back to libmpv's defaults (%2)")
                                      .arg(QString::fromUtf8(renderer), reset.join(QStringLiteral(", ")));
}

bool MpvRenderBinding::renderSoftware(uchar *pixels, QSize size, qsizetype stride)
{
    if (!_context || _api != Api::Software || !pixels || size.isEmpty())
        return false;
    int dimensions[2] = {size.width(), size.height()};
    size_t bytesPerLine = size_t(stride);
    auto render = [&](const char *name) {
        char format[8];
        qstrncpy(format, name, sizeof format);
        mpv::RenderParam params[] = {{mpv::RenderParamSwSize, dimensions},
                                     {mpv::RenderParamSwFormat, format},
                                     {mpv::RenderParamSwStride, &bytesPerLine},
                                     {mpv::RenderParamSwPointer, pixels},
                                     {mpv::RenderParamInvalid, nullptr}};
        return _ffi->renderContextRender(_context, params) >= 0;
    };
    // The byte order of Qt's 32-bit formats on this little-endian machine (the window's backing
    // store): "bgra" writes an opaque alpha byte, so nothing is converted after libmpv. A library
    // that only knows "bgr0" leaves that byte undefined: it is set here then.
    if (_swAlphaFormat) {
        if (render("bgra"))
            return true;
        _swAlphaFormat = false;
    }
    if (!render("bgr0"))
        return false;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(pixels + y * stride);
        for (int x = 0; x < size.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return true;
}

void MpvRenderBinding::renderOpenGl(int fbo, QSize size, QRect target, bool flipY)
{
    if (!_context || _api != Api::OpenGL || size.isEmpty())
        return;
    // libmpv draws into the whole framebuffer: margins place the picture at the target.
    const QRect inside = target.intersected(QRect(QPoint(0, 0), size));
    const double margins[4]
        = {double(inside.left()) / size.width(), double(size.width() - inside.right() - 1) / size.width(),
           double(inside.top()) / size.height(), double(size.height() - inside.bottom() - 1) / size.height()};
    for (int i = 0; i < 4; ++i) {
        const double m = std::clamp(margins[i], 0.0, 1.0);
        if (m != _margins[i]) {
            _margins[i] = m;
            _ffi->setPropertyDoubleAsync(_handle, MpvProperty::videoMargins[i].name, m);
        }
    }
    mpv::OpenGlFbo framebuffer {fbo, size.width(), size.height(), 0};
    int flip = flipY ? 1 : 0;
    mpv::RenderParam params[] = {
        {mpv::RenderParamOpenGlFbo, &framebuffer}, {mpv::RenderParamFlipY, &flip}, {mpv::RenderParamInvalid, nullptr}};
    _ffi->renderContextRender(_context, params);
}

void MpvRenderBinding::freeRenderContext()
{
    if (!_context)
        return;
    _ffi->renderContextSetUpdateCallback(_context, nullptr, nullptr);
    _ffi->renderContextFree(_context);
    _context = nullptr;
}
