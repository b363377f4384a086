#include "services/playback/mpv_native_player.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/playback/native_video_bridge.h"
#include "utils/clock.h"
#include "utils/memory.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <qcoro/qcorosignal.h>
#include <qopengl.h>
#include <utility>

namespace {
QString g_testVo;
QString g_testAo;
std::chrono::milliseconds g_renderContextWait {3000};

// Error-level lines that only come from probing hardware decoders this machine lacks (CUDA,
// VA-API, VDPAU): they say nothing about the file being played.
bool isHwdecProbeNoise(const QString &prefix, const QString &text)
{
    static const QStringList probePrefixes
        = {QStringLiteral("vaapi"), QStringLiteral("vdpau"),    QStringLiteral("cuda"),
           QStringLiteral("drm"),   QStringLiteral("vd/hwdec"), QStringLiteral("hwdec")};
    for (const QString &p : probePrefixes)
        if (prefix == p || prefix.endsWith(QLatin1Char('/') + p))
            return true;
    return prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("AVHWDeviceContext:"));
}

QString hex2(int v, bool upper)
{
    QString s = QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0'));
    return upper ? s.toUpper() : s;
}

// loadfile's per-file option adding an external audio track. "-append" takes the URL as one item
// (the plain list option splits at ':'), and the %length% form keeps commas and '=' in it literal.
std::optional<QString> externalAudioOption(const std::optional<QString> &audioUrl)
{
    if (!audioUrl)
        return std::nullopt;
    const QUrl parsed(*audioUrl, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || !parsed.isValid()
        || parsed.host().isEmpty())
        return std::nullopt;
    return QStringLiteral("audio-files-append=%") + QString::number(audioUrl->toUtf8().size()) + QLatin1Char('%')
           + *audioUrl;
}
} // namespace

QString MpvTrack::toString() const
{
    return QStringLiteral("MpvTrack(%1 id=%2 lang=%3 title=%4)")
        .arg(type)
        .arg(id)
        .arg(lang.value_or(QStringLiteral("null")), title.value_or(QStringLiteral("null")));
}

void MpvNativePlayer::setOutputsForTesting(const QString &vo, const QString &ao)
{
    g_testVo = vo;
    g_testAo = ao;
}

void MpvNativePlayer::setRenderContextWaitForTesting(std::chrono::milliseconds wait)
{
    g_renderContextWait = wait;
}

MpvNativePlayer::MpvNativePlayer(NativeVideoBridge *bridge, QObject *parent)
    : QObject(parent), bridge(bridge), _ffi(std::make_unique<MpvFfi>())
{
    qRegisterMetaType<MpvTracks>();
    _pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&_pollTimer, &QTimer::timeout, this, [this] {
        if (_handle)
            _drainEvents();
    });
}

MpvNativePlayer::~MpvNativePlayer()
{
    _pollTimer.stop();
    // The render context goes before the handle it renders.
    _render.reset();
    if (_handle)
        _ffi->terminateDestroy(_handle);
}

qint64 MpvNativePlayer::hwnd() const
{
    return bridge ? bridge->hwnd : 0;
}

VideoFrameSource *MpvNativePlayer::frameSource() const
{
    return _render.get();
}

QList<QPair<QString, QString>> MpvNativePlayer::_platformOptions() const
{
    const QString wid = QString::number(hwnd());
#ifdef Q_OS_WIN
    QList<QPair<QString, QString>> rows = {{QStringLiteral("wid"), wid},
                                           {QStringLiteral("vo"), QStringLiteral("gpu")},
                                           {QStringLiteral("gpu-context"), QStringLiteral("d3d11")},
                                           {QStringLiteral("hwdec"), QStringLiteral("d3d11va")}};
#else
    // Frames are pulled through the render API into the scene, so libmpv opens no window here.
    QList<QPair<QString, QString>> rows = {{QStringLiteral("wid"), wid},
                                           {QStringLiteral("vo"), QStringLiteral("libmpv")},
                                           {QStringLiteral("hwdec"), QStringLiteral("auto-safe")}};
#endif
    if (!g_testVo.isEmpty())
        rows[1].second = g_testVo;
    if (!g_testAo.isEmpty())
        rows.append({QStringLiteral("ao"), g_testAo});
    return rows;
}

bool MpvNativePlayer::_needsRenderContext() const
{
    return g_testVo.isEmpty() || g_testVo == QLatin1String("libmpv");
}

void MpvNativePlayer::init()
{
    if (_initialized)
        return;
    void *handle = _ffi->create();
    if (!handle)
        return;
    _handle = handle;

    QList<QPair<QString, QString>> options = _platformOptions();
    const QString styleList
        = QStringLiteral("Fontname=Arial,Fontsize=40,PrimaryColour=&H00FFFFFF&,OutlineColour=&H00000000&,BorderStyle=3,"
                         "BackColour=&H75000000&,Outline=0,Shadow=0");
    options += QList<QPair<QString, QString>> {
        {QStringLiteral("scale"), QStringLiteral("ewa_lanczossharp")},
        {QStringLiteral("cscale"), QStringLiteral("ewa_lanczossharp")},
        {QStringLiteral("deband"), QStringLiteral("yes")},
        {QStringLiteral("sigmoid-upscaling"), QStringLiteral("yes")},
        {QStringLiteral("correct-downscaling"), QStringLiteral("yes")},
        {QStringLiteral("video-sync"), QStringLiteral("audio")},
        {QStringLiteral("keep-open"), QStringLiteral("yes")},
        {QStringLiteral("idle"), QStringLiteral("yes")},
        {QStringLiteral("osc"), QStringLiteral("no")},
        {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
        {QStringLiteral("input-vo-keyboard"), QStringLiteral("no")},
        {QStringLiteral("terminal"), QStringLiteral("no")},
        {QStringLiteral("user-agent"),
         QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                        "Chrome/120.0.0.0 Safari/537.36")},
        // A server may close a connection the player stopped reading (a full cache, a deselected
        // external audio track): ffmpeg then takes the early end for the file's end unless it
        // reconnects from where it stood, with a Range request.
        {QStringLiteral("stream-lavf-o"),
         QStringLiteral("reconnect=1,reconnect_on_network_error=1,reconnect_delay_max=4")},
        {QStringLiteral("demuxer-max-bytes"), QStringLiteral("128MiB")},
        {QStringLiteral("demuxer-max-back-bytes"), QStringLiteral("64MiB")},
        {QStringLiteral("vd-lavc-threads"), QStringLiteral("0")},
        {QStringLiteral("volume"), QStringLiteral("100")},
        {QStringLiteral("volume-max"), QStringLiteral("100")},
        {QStringLiteral("sub-ass-override"), QStringLiteral("force")},
        {QStringLiteral("sub-ass-force-style"), styleList},
        {QStringLiteral("sub-font"), QStringLiteral("Arial")},
        {QStringLiteral("sub-font-size"), QStringLiteral("40")},
        {QStringLiteral("sub-color"), QStringLiteral("#ffffffff")},
        {QStringLiteral("sub-back-color"), colorToMpv(QColor(0, 0, 0, 0x8A))},
        {QStringLiteral("sub-border-color"), QStringLiteral("#ff000000")},
        {QStringLiteral("sub-border-size"), QStringLiteral("2")},
    };
    for (const auto &[name, value] : options)
        _ffi->setOptionString(_handle, name, value);

    if (_ffi->initialize(_handle) != 0) {
        _ffi->terminateDestroy(_handle);
        _handle = nullptr;
        return;
    }
    _initialized = true;
    _fileLoaded = false;
    _subText.reset();
    _requests.clear();
    _ffi->requestLogMessages(_handle, "error");
    _ffi->observeProperty(_handle, 1, QStringLiteral("time-pos"), mpv::FormatDouble);
    _ffi->observeProperty(_handle, 2, QStringLiteral("duration"), mpv::FormatDouble);
    _ffi->observeProperty(_handle, 3, QStringLiteral("pause"), mpv::FormatFlag);
    _ffi->observeProperty(_handle, 4, QStringLiteral("volume"), mpv::FormatDouble);
    _ffi->observeProperty(_handle, 5, QStringLiteral("eof-reached"), mpv::FormatFlag);
    _ffi->observeProperty(_handle, 6, QStringLiteral("track-list/count"), mpv::FormatInt64);
    // Read at every position report while a subtitle is chosen: kept from its change events, so
    // that reading it never waits for libmpv.
    _ffi->observeProperty(_handle, 7, QStringLiteral("sub-text"), mpv::FormatString);

    if (_needsRenderContext()) {
        _render = std::make_unique<MpvRenderBinding>(_ffi.get(), _handle);
        VideoSurfaceRegistry::instance().setFrameSource(hwnd(), _render.get());
    }

    _pollTimer.stop();
    // A scaled test clock must not turn the poll into a busy loop.
    _pollTimer.start(std::max(Clock::scaled(std::chrono::milliseconds(50)), std::chrono::milliseconds(1)));
}

void MpvNativePlayer::_publish(std::function<void()> emission)
{
    _pending.push_back(std::move(emission));
    if (!_inStep)
        _flushPublications();
}

void MpvNativePlayer::_flushPublications()
{
    auto pending = std::move(_pending);
    _pending.clear();
    QPointer<MpvNativePlayer> alive(this);
    for (auto &emission : pending) {
        if (!alive)
            return;
        emission();
    }
}

void MpvNativePlayer::_drainEvents()
{
    _inStep = true;
    for (int i = 0; i < 64 && _handle; ++i) {
        mpv::Event *event = _ffi->_mpvWaitEvent(_handle, 0.0);
        if (!event || event->eventId == mpv::EventNone)
            break;
        switch (event->eventId) {
        case mpv::EventPropertyChange:
            _handlePropertyChange(event->replyUserdata, static_cast<const mpv::EventProperty *>(event->data));
            break;
        case mpv::EventFileLoaded: {
            _fileLoaded = true;
            _refreshTracks();
            _applyStoredSubtitleStyle();
            const quint64 generation = _loadGeneration;
            _publish([this] { emit playingStream(true); });
            _publish([this] { emit completedStream(false); });
            _publish([this, generation] { emit fileLoaded(generation); });
            break;
        }
        case mpv::EventEndFile:
            _fileLoaded = false;
            if (std::exchange(_trimAtEnd, false))
                releaseFreedMemory();
            if (const auto *end = static_cast<const mpv::EndFileData *>(event->data); end && end->reason == 4) {
                const QString reason = _ffi->errorString(end->error);
                _publish([this, reason] { emit loadFailedStream(reason); });
            }
            _publish([this] { emit completedStream(true); });
            _publish([this] { emit playingStream(false); });
            break;
        case mpv::EventLogMessageId:
            _handleLogMessage(static_cast<const mpv::EventLogMessage *>(event->data));
            break;
        case mpv::EventGetPropertyReply:
            _handleReply(event->replyUserdata, event->error, static_cast<const mpv::EventProperty *>(event->data));
            break;
        default:
            break;
        }
    }
    _inStep = false;
    _flushPublications();
}

void MpvNativePlayer::_handlePropertyChange(quint64 replyId, const mpv::EventProperty *property)
{
    if (replyId == 7) {
        // No value: no subtitle (or no file) now.
        if (property && property->data && property->format == mpv::FormatString)
            _subText = QString::fromUtf8(*static_cast<const char *const *>(property->data));
        else
            _subText.reset();
        return;
    }
    if (!property || !property->data)
        return;
    const int format = property->format;
    auto asDouble = [&] { return *static_cast<const double *>(property->data); };
    auto asFlag = [&] { return *static_cast<const int32_t *>(property->data); };
    auto toMs = [](double seconds) { return qint64(std::trunc(seconds * 1000.0)); };
    switch (replyId) {
    case 1:
        if (format == mpv::FormatDouble) {
            const qint64 ms = toMs(asDouble());
            _publish([this, ms] { emit positionStream(ms); });
        }
        break;
    case 2:
        if (format == mpv::FormatDouble) {
            const qint64 ms = toMs(asDouble());
            _publish([this, ms] { emit durationStream(ms); });
        }
        break;
    case 3:
        if (format == mpv::FormatFlag) {
            const bool playing = asFlag() == 0;
            // Without a file nothing plays: an unpause noticed after a failed load's end of file
            // would report a player that never started as playing.
            if (playing && !_fileLoaded)
                break;
            _publish([this, playing] { emit playingStream(playing); });
        }
        break;
    case 4:
        if (format == mpv::FormatDouble) {
            const double v = asDouble();
            _publish([this, v] { emit volumeStream(v); });
        }
        break;
    case 5:
        if (format == mpv::FormatFlag && asFlag() != 0)
            _publish([this] { emit completedStream(true); });
        break;
    case 6:
        _refreshTracks();
        break;
    default:
        break;
    }
}

void MpvNativePlayer::_handleLogMessage(const mpv::EventLogMessage *message)
{
    if (!message || !message->text)
        return;
    const QString prefix = QString::fromUtf8(message->prefix ? message->prefix : "");
    const QString text = QString::fromUtf8(message->text).trimmed();
    if (isHwdecProbeNoise(prefix, text))
        return;
    qCWarning(lcPlayer).noquote() << QStringLiteral("[mpv] %1: %2").arg(prefix, text);
}

QCoro::Task<MpvNativePlayer::OpenResult> MpvNativePlayer::open(QString url, std::optional<QString> audioUrl,
                                                               std::optional<std::chrono::seconds> start)
{
    if (!_handle)
        co_return OpenResult::Refused;
    QPointer<MpvNativePlayer> alive(this);
    const quint64 generation = ++_loadGeneration;

    // Only a web stream or a file of this machine reaches libmpv: its own protocols (edl://,
    // av://, memory:// ...) and option-looking text never do.
    std::optional<QString> target;
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && parsed.isValid()
        && !parsed.host().isEmpty()) {
        target = url;
    } else if (!url.isEmpty() && !url.contains(QLatin1String("://"))) {
        const QFileInfo file(url);
        if (file.exists() && file.isFile())
            target = file.absoluteFilePath();
    }
    if (!target) {
        _command({QStringLiteral("stop")});
        QTimer::singleShot(0, this, [this] {
            emit loadFailedStream(QStringLiteral("loading failed"));
            emit completedStream(true);
            emit playingStream(false);
        });
        co_return OpenResult::Refused;
    }

    // A file loaded before the render context exists plays without picture.
    if (_render && !_render->hasRenderContext()) {
        // A surface that drew before (its context since freed with an unloaded file) makes it anew.
        _render->requestRenderContext();
        if (!_render->hasRenderContext())
            co_await qCoro(_render.get(), &VideoFrameSource::renderContextCreated, g_renderContextWait);
        // A stop, a cancel or a newer open during the wait wins: this file is not loaded.
        if (!alive || !_handle || generation != _loadGeneration)
            co_return OpenResult::Cancelled;
    }

    _subText.reset();
    _set(QStringLiteral("speed"), QStringLiteral("1"));
    try {
        _applyHeaderRule(*target);
    } catch (...) {
        logIgnoredFailure(lcPlayer, "the stream headers of this file");
    }
    // libmpv keeps `pause` across stop and loadfile: a player left paused would load the next file
    // paused while reporting it as playing.
    _set(QStringLiteral("pause"), QStringLiteral("no"));
    QStringList load {QStringLiteral("loadfile"), *target, QStringLiteral("replace")};
    QStringList fileOptions;
    if (start && start->count() > 0)
        fileOptions.append(QStringLiteral("start=%1").arg(start->count()));
    if (const std::optional<QString> audio = externalAudioOption(audioUrl))
        fileOptions.append(*audio);
    if (!fileOptions.isEmpty())
        load.append(fileOptions.join(QLatin1Char(',')));
    _command(load);
    co_return OpenResult::Sent;
}

MpvNativePlayer::Snapshot MpvNativePlayer::snapshot()
{
    Snapshot s;
    s.loadGeneration = _loadGeneration;
    s.fileLoaded = _fileLoaded;
    if (!_handle)
        return s;
    auto flag = [this](const char *name) -> std::optional<bool> {
        const std::optional<QString> v = _ffi->getPropertyString(_handle, QString::fromLatin1(name));
        if (!v)
            return std::nullopt;
        return *v == QLatin1String("yes");
    };
    s.pause = flag("pause");
    s.coreIdle = flag("core-idle");
    s.eofReached = flag("eof-reached");
    s.pausedForCache = flag("paused-for-cache");
    s.seeking = flag("seeking");
    s.cacheDuration = _ffi->getPropertyString(_handle, QStringLiteral("demuxer-cache-duration"));
    if (const std::optional<QString> t = _ffi->getPropertyString(_handle, QStringLiteral("time-pos"))) {
        bool ok = false;
        const double v = t->toDouble(&ok);
        if (ok)
            s.timePos = v;
    }
    return s;
}

void MpvNativePlayer::_applyHeaderRule(const QString &url)
{
    const QString lower = url.toLower();
    bool matches = false;
    for (const QString &domain : AppConfig::videoSiteDomains())
        if (!domain.isEmpty() && lower.contains(domain.toLower()))
            matches = true;
    if (matches) {
        const QString origin = AppConfig::videoSiteOrigin();
        _set(QStringLiteral("http-header-fields"), QStringLiteral("Referer: %1/, Origin: %1").arg(origin));
    } else {
        _set(QStringLiteral("http-header-fields"), QString());
    }
}

void MpvNativePlayer::_set(const QString &name, const QString &value)
{
    if (_handle)
        _ffi->setPropertyStringAsync(_handle, name, value);
}

void MpvNativePlayer::_command(const QStringList &args)
{
    if (_handle)
        _ffi->commandAsync(_handle, args);
}

void MpvNativePlayer::play()
{
    _set(QStringLiteral("pause"), QStringLiteral("no"));
}

void MpvNativePlayer::pause()
{
    _set(QStringLiteral("pause"), QStringLiteral("yes"));
}

void MpvNativePlayer::stop()
{
    ++_loadGeneration;
    _subText.reset();
    _command({QStringLiteral("stop")});
}

void MpvNativePlayer::unload()
{
    if (!_handle)
        return;
    _trimAtEnd = _trimAtEnd || _fileLoaded;
    stop();
    // No page shows this player: the software renderer goes too, with its frame buffers (libmpv
    // takes the video down with it if it still runs; the OpenGL one belongs to the scene graph's
    // thread). The next open has a surface make it again.
    if (_render && _render->renderApi() == VideoFrameSource::Api::Software)
        _render->freeRenderContext();
}

QString MpvNativePlayer::seekText(std::chrono::microseconds position)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(position).count();
    const qint64 absMs = ms < 0 ? -ms : ms;
    return QStringLiteral("%1%2.%3")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(absMs / 1000)
        .arg(absMs % 1000, 3, 10, QLatin1Char('0'));
}

void MpvNativePlayer::seek(std::chrono::microseconds position)
{
    _command({QStringLiteral("seek"), seekText(position), QStringLiteral("absolute")});
}

QString MpvNativePlayer::volumeText(double volume)
{
    return QString::number(volume, 'f', 1);
}

void MpvNativePlayer::setVolume(double volume)
{
    _set(QStringLiteral("volume"), volumeText(volume));
}

QString MpvNativePlayer::speedText(double speed)
{
    const double clamped = std::clamp(speed, 0.25, 4.0);
    QString text = QString::number(clamped, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

void MpvNativePlayer::setSpeed(double speed)
{
    _set(QStringLiteral("speed"), speedText(speed));
}

void MpvNativePlayer::setAudioTrack(int id)
{
    if (!_handle)
        return;
    ++_audioWrites;
    _set(QStringLiteral("aid"), QString::number(id));
}

void MpvNativePlayer::preferAudioTrack(int id)
{
    if (!_handle)
        return;
    // Without an audio output libmpv drops the audio track ("no"): selecting it again restarts
    // the failing output and resynchronises with a seek, after which playback could stay idle
    // for good. Selecting the track already playing would seek for nothing. The current track is
    // asked for behind every write sent so far, and decided on when it comes (_handleReply).
    const quint64 request = _nextRequestId++;
    _requests.insert(request, {Request::Kind::CurrentAudio, _loadGeneration, id, _audioWrites});
    if (_ffi->getPropertyAsync(_handle, request, QStringLiteral("aid"), mpv::FormatString) < 0)
        _requests.remove(request); // not queued: no answer will come
}

void MpvNativePlayer::setSubtitleTrack(int id)
{
    if (!_handle)
        return;
    _set(QStringLiteral("sid"), id > 0 ? QString::number(id) : QStringLiteral("no"));
    if (id > 0)
        _applyStoredSubtitleStyle();
}

void MpvNativePlayer::setSubVisibility(bool visible)
{
    _set(QStringLiteral("sub-visibility"), visible ? QStringLiteral("yes") : QStringLiteral("no"));
}

std::optional<QString> MpvNativePlayer::getCurrentSubtitleText()
{
    if (!_handle)
        return std::nullopt;
    return _subText;
}

void MpvNativePlayer::setSubtitleStyle(double fontSize, QColor textColor, QColor backColor, const QString &fontFamily)
{
    _subFontSize = fontSize;
    _subTextColor = textColor;
    _subBackColor = backColor;
    if (!fontFamily.isEmpty())
        _subFontFamily = fontFamily;
    _applyStoredSubtitleStyle();
}

QString MpvNativePlayer::colorToAss(QColor c)
{
    return QStringLiteral("&H") + hex2(255 - c.alpha(), true) + hex2(c.blue(), true) + hex2(c.green(), true)
           + hex2(c.red(), true) + QStringLiteral("&");
}

QString MpvNativePlayer::colorToMpv(QColor c)
{
    return QStringLiteral("#") + hex2(c.alpha(), false) + hex2(c.red(), false) + hex2(c.green(), false)
           + hex2(c.blue(), false);
}

void MpvNativePlayer::_applyStoredSubtitleStyle()
{
    if (!_handle)
        return;
    _set(QStringLiteral("sub-ass-override"), QStringLiteral("force"));
    const double luminance = 0.299 * _subTextColor.red() + 0.587 * _subTextColor.green() + 0.114 * _subTextColor.blue();
    const bool light = luminance > 128;
    const QString size = QString::number(qint64(std::round(_subFontSize)));
    QStringList items;
    items << QStringLiteral("Fontname=") + _subFontFamily << QStringLiteral("Fontsize=") + size
          << QStringLiteral("PrimaryColour=") + colorToAss(_subTextColor)
          << QStringLiteral("OutlineColour=") + colorToAss(light ? QColor(0, 0, 0, 255) : QColor(0, 0, 0, 0x80));
    if (_subBackColor.alpha() <= 10) {
        items << QStringLiteral("BorderStyle=1") << QStringLiteral("Outline=1");
    } else {
        items << QStringLiteral("BorderStyle=3") << QStringLiteral("BackColour=") + colorToAss(_subBackColor)
              << QStringLiteral("Outline=0");
    }
    items << QStringLiteral("Shadow=0");
    _set(QStringLiteral("sub-ass-force-style"), items.join(QLatin1Char(',')));
    _set(QStringLiteral("sub-font"), _subFontFamily);
    _set(QStringLiteral("sub-font-size"), size);
    _set(QStringLiteral("sub-color"), colorToMpv(_subTextColor));
    _set(QStringLiteral("sub-back-color"), colorToMpv(_subBackColor));
    _set(QStringLiteral("sub-border-color"), light ? QStringLiteral("#ff000000") : QStringLiteral("#ffffffff"));
    _set(QStringLiteral("sub-border-size"), QStringLiteral("2"));
}

void MpvNativePlayer::_refreshTracks()
{
    if (!_handle)
        return;
    // The whole list in one request, answered behind the writes sent before it.
    const quint64 request = _nextRequestId++;
    _requests.insert(request, {Request::Kind::Tracks, _loadGeneration});
    if (_ffi->getPropertyAsync(_handle, request, QStringLiteral("track-list"), mpv::FormatNode) < 0)
        _requests.remove(request); // not queued: no answer will come
}

void MpvNativePlayer::_handleReply(quint64 replyId, int error, const mpv::EventProperty *property)
{
    const auto it = _requests.constFind(replyId);
    if (it == _requests.constEnd())
        return;
    const Request request = *it;
    _requests.erase(it);
    // A stop, a cancel or a newer open came after the request: its answer is about a file gone.
    if (request.generation != _loadGeneration)
        return;
    const bool readable = error >= 0 && property && property->data;
    switch (request.kind) {
    case Request::Kind::Tracks:
        if (readable && property->format == mpv::FormatNode)
            _publishTracks(static_cast<const mpv::Node *>(property->data));
        break;
    case Request::Kind::CurrentAudio: {
        // A track chosen since the request was sent stands.
        if (request.audioWrites != _audioWrites)
            break;
        std::optional<QString> current;
        if (readable && property->format == mpv::FormatString)
            current = QString::fromUtf8(*static_cast<const char *const *>(property->data));
        if (current && (*current == QLatin1String("no") || *current == QString::number(request.audioId)))
            break;
        setAudioTrack(request.audioId);
        break;
    }
    }
}

namespace {
const mpv::Node *mapValue(const mpv::Node &map, const char *key)
{
    if (map.format != mpv::FormatNodeMap || !map.u.list || !map.u.list->keys)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (map.u.list->keys[i] && std::strcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    return nullptr;
}

std::optional<QString> mapText(const mpv::Node &map, const char *key)
{
    const mpv::Node *v = mapValue(map, key);
    if (!v || v->format != mpv::FormatString || !v->u.string)
        return std::nullopt;
    return QString::fromUtf8(v->u.string);
}
} // namespace

void MpvNativePlayer::_publishTracks(const mpv::Node *list)
{
    if (list->format != mpv::FormatNodeArray || !list->u.list || list->u.list->num <= 0)
        return;
    MpvTracks tracks;
    for (int i = 0; i < list->u.list->num; ++i) {
        const mpv::Node &entry = list->u.list->values[i];
        const QString type = mapText(entry, "type").value_or(QString());
        if (type != QLatin1String("audio") && type != QLatin1String("sub"))
            continue;
        MpvTrack track;
        track.type = type;
        const mpv::Node *id = mapValue(entry, "id");
        track.id = id && id->format == mpv::FormatInt64 ? int(id->u.int64) : i + 1;
        track.title = mapText(entry, "title");
        track.lang = mapText(entry, "lang");
        (type == QLatin1String("audio") ? tracks.audio : tracks.subtitles).append(track);
    }
    _publish([this, tracks] { emit tracksStream(tracks); });
}

// ---------------------------------------------------------------------------------------------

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
            = _ffi->getPropertyString(_handle, QStringLiteral("option-info/%1/default-value").arg(option));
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
    static const char *const names[4] = {"video-margin-ratio-left", "video-margin-ratio-right",
                                         "video-margin-ratio-top", "video-margin-ratio-bottom"};
    for (int i = 0; i < 4; ++i) {
        const double m = std::clamp(margins[i], 0.0, 1.0);
        if (m != _margins[i]) {
            _margins[i] = m;
            _ffi->setPropertyDoubleAsync(_handle, names[i], m);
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
