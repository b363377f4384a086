#include "services/playback/mpv_native_player.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/playback/mpv_render_binding.h"
#include "services/playback/native_video_bridge.h"
#include "utils/clock.h"
#include "utils/memory.h"

#include <QDebug>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <qcoro/qcorosignal.h>
#include <mutex>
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

struct MpvNativePlayer::WakeupRelay {
    std::mutex lock;
    MpvNativePlayer *player; // null once the player goes
    std::atomic_bool posted {false};
};

MpvNativePlayer::MpvNativePlayer(NativeVideoBridge *bridge, QObject *parent)
    : QObject(parent), bridge(bridge), _ffi(std::make_unique<MpvFfi>()), _queue(_ffi.get()),
      _wakeup(std::make_unique<WakeupRelay>())
{
    _wakeup->player = this;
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
    {
        const std::lock_guard<std::mutex> guard(_wakeup->lock);
        _wakeup->player = nullptr;
    }
    // The render context goes before the handle it renders.
    _render.reset();
    if (_handle) {
        _ffi->setWakeupCallback(_handle, nullptr, nullptr);
        _ffi->terminateDestroy(_handle);
    }
}

void MpvNativePlayer::_onWakeup(void *relay)
{
    auto *r = static_cast<WakeupRelay *>(relay);
    // The lock keeps the player from going while the poll is posted to it; a poll already posted
    // goes with the player.
    const std::lock_guard<std::mutex> guard(r->lock);
    if (!r->player || r->posted.exchange(true))
        return;
    MpvNativePlayer *player = r->player;
    QMetaObject::invokeMethod(
        player,
        [player] {
            player->_wakeup->posted = false;
            if (player->_handle)
                player->_drainEvents();
        },
        Qt::QueuedConnection);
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
    _queue.attach(_handle);
    _ffi->requestLogMessages(_handle, "error");
    // `sub-text` is read at every position report while a subtitle is chosen: kept from its
    // change events, so that reading it never waits for libmpv.
    for (const MpvProperty::Observed &o : MpvProperty::observed)
        _ffi->observeProperty(_handle, o.id, QString::fromLatin1(o.property.name), o.property.format);
    _ffi->setWakeupCallback(_handle, &MpvNativePlayer::_onWakeup, _wakeup.get());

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
        case mpv::EventSetPropertyReply:
        case mpv::EventCommandReply:
            _queue.takeReply(*event);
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
    using namespace MpvProperty;
    if (replyId == SubTextId) {
        // No value: no subtitle (or no file) now.
        if (property && property->data && property->format == MpvProperty::subText.format)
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
    case TimePosId:
        if (format == MpvProperty::timePos.format) {
            const qint64 ms = toMs(asDouble());
            _publish([this, ms] { emit positionStream(ms); });
        }
        break;
    case DurationId:
        if (format == MpvProperty::duration.format) {
            const qint64 ms = toMs(asDouble());
            _publish([this, ms] { emit durationStream(ms); });
        }
        break;
    case PauseId:
        if (format == MpvProperty::pause.format) {
            const bool playing = asFlag() == 0;
            // Without a file nothing plays: an unpause noticed after a failed load's end of file
            // would report a player that never started as playing.
            if (playing && !_fileLoaded)
                break;
            _publish([this, playing] { emit playingStream(playing); });
        }
        break;
    case VolumeId:
        if (format == MpvProperty::volume.format) {
            const double v = asDouble();
            _publish([this, v] { emit volumeStream(v); });
        }
        break;
    case EofReachedId:
        if (format == MpvProperty::eofReached.format && asFlag() != 0)
            _publish([this] { emit completedStream(true); });
        break;
    case TrackCountId:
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
    // Each goes out once libmpv has carried out the one before: the file loads at speed 1 with
    // its own headers, and unpaused (libmpv keeps `pause` across stop and loadfile: a player left
    // paused would load the next file paused while reporting it as playing).
    _set(MpvProperty::speed, QStringLiteral("1"));
    _applyHeaderRule(*target);
    _set(MpvProperty::pauseState, QStringLiteral("no"));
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
    auto text = [this](const MpvProperty::Property &property) {
        return _ffi->getPropertyString(_handle, QString::fromLatin1(property.name));
    };
    auto flag = [&](const MpvProperty::Property &property) -> std::optional<bool> {
        const std::optional<QString> v = text(property);
        if (!v)
            return std::nullopt;
        return *v == QLatin1String("yes");
    };
    s.pause = flag(MpvProperty::pauseText);
    s.coreIdle = flag(MpvProperty::coreIdle);
    s.eofReached = flag(MpvProperty::eofReachedText);
    s.pausedForCache = flag(MpvProperty::pausedForCache);
    s.seeking = flag(MpvProperty::seeking);
    s.cacheDuration = text(MpvProperty::cacheDuration);
    s.subtitleTrack = text(MpvProperty::subtitleTrack);
    if (const std::optional<QString> t = text(MpvProperty::timePosText)) {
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
        _set(MpvProperty::httpHeaderFields, QStringLiteral("Referer: %1/, Origin: %1").arg(origin));
    } else {
        _set(MpvProperty::httpHeaderFields, QString());
    }
}

void MpvNativePlayer::play()
{
    _set(MpvProperty::pauseState, QStringLiteral("no"));
}

void MpvNativePlayer::pause()
{
    _set(MpvProperty::pauseState, QStringLiteral("yes"));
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
    _set(MpvProperty::volumeLevel, volumeText(volume));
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
    _set(MpvProperty::speed, speedText(speed));
}

void MpvNativePlayer::setAudioTrack(int id)
{
    if (!_handle)
        return;
    ++_audioWrites;
    _set(MpvProperty::audioTrack, QString::number(id));
}

void MpvNativePlayer::preferAudioTrack(int id)
{
    if (!_handle)
        return;
    // Without an audio output libmpv drops the audio track ("no"): selecting it again restarts
    // the failing output and resynchronises with a seek, after which playback could stay idle
    // for good. Selecting the track already playing would seek for nothing. The current track is
    // asked for behind every request made so far, and decided on when it comes.
    const quint64 generation = _loadGeneration;
    const quint64 writes = _audioWrites;
    _queue.get(MpvProperty::audioTrack, [this, id, generation, writes](int error, const mpv::EventProperty *value) {
        // A stop, a cancel or a newer open came after the request: the answer is about a file
        // gone. A track chosen since the request was sent stands.
        if (generation != _loadGeneration || writes != _audioWrites)
            return;
        std::optional<QString> current;
        if (error >= 0 && value && value->data && value->format == mpv::FormatString)
            current = QString::fromUtf8(*static_cast<const char *const *>(value->data));
        if (current && (*current == QLatin1String("no") || *current == QString::number(id)))
            return;
        setAudioTrack(id);
    });
}

void MpvNativePlayer::setSubtitleTrack(int id)
{
    if (!_handle)
        return;
    _set(MpvProperty::subtitleTrack, id > 0 ? QString::number(id) : QStringLiteral("no"));
    if (id > 0)
        _applyStoredSubtitleStyle();
}

void MpvNativePlayer::setSubVisibility(bool visible)
{
    _set(MpvProperty::subVisibility, visible ? QStringLiteral("yes") : QStringLiteral("no"));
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
    _set(MpvProperty::subAssOverride, QStringLiteral("force"));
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
    _set(MpvProperty::subAssForceStyle, items.join(QLatin1Char(',')));
    _set(MpvProperty::subFont, _subFontFamily);
    _set(MpvProperty::subFontSize, size);
    _set(MpvProperty::subColor, colorToMpv(_subTextColor));
    _set(MpvProperty::subBackColor, colorToMpv(_subBackColor));
    _set(MpvProperty::subBorderColor, light ? QStringLiteral("#ff000000") : QStringLiteral("#ffffffff"));
    _set(MpvProperty::subBorderSize, QStringLiteral("2"));
}

void MpvNativePlayer::_refreshTracks()
{
    if (!_handle)
        return;
    // The whole list in one request, answered behind the requests made before it.
    const quint64 generation = _loadGeneration;
    _queue.get(MpvProperty::trackList, [this, generation](int error, const mpv::EventProperty *value) {
        // A stop, a cancel or a newer open came after the request: the answer is about a file gone.
        if (generation != _loadGeneration)
            return;
        if (error >= 0 && value && value->data && value->format == mpv::FormatNode)
            _publishTracks(static_cast<const mpv::Node *>(value->data));
    });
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
