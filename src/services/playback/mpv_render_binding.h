#pragma once
#include "platform/video_surfaces.h"
#include "services/playback/mpv_ffi.h"

#include <QRect>
#include <QSize>
#include <optional>

// Draws the player's frames for its surface through libmpv's render API.
class MpvRenderBinding : public VideoFrameSource {
    Q_OBJECT
public:
    MpvRenderBinding(MpvFfi *ffi, void *handle);
    ~MpvRenderBinding() override;

    bool ensureRenderContext(Api api, GetProcAddress getProcAddress, void *ctx) override;
    bool hasRenderContext() const override { return _context != nullptr; }
    std::optional<Api> renderApi() const override;
    bool renderSoftware(uchar *pixels, QSize size, qsizetype stride) override;
    void renderOpenGl(int fbo, QSize size, QRect target, bool flipY) override;
    void freeRenderContext() override;

private:
    static void _onUpdate(void *self);
    void _relaxPictureOptions(GetProcAddress getProcAddress, void *ctx);
    MpvFfi *_ffi;
    void *_handle;
    void *_context = nullptr;
    Api _api = Api::Software;
    double _margins[4] = {0, 0, 0, 0};   // left, right, top, bottom, as last given to libmpv
    bool _swAlphaFormat = true;          // libmpv takes "bgra" (until it refuses it once)
    bool _pictureOptionsChecked = false; // the OpenGL renderer was looked at once
};
