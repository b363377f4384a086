// The player against the fake libmpv: opening files, the order of its requests, libmpv's log,
// the picture options, the subtitle text and the preferred audio track.
#include "player_fake_mpv_fixture.h"
#include "support/async.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <qopengl.h>

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

TEST_F(PlayerFakeMpvTest, OpenResetsSpeedHeadersAndPauseThenLoads)
{
    auto player = makePlayer();
    struct Case {
        QString url;
        std::string headers;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("https://R3---SN-abc.GOOGLEVIDEO.COM/videoplayback?id=1"),
         "Referer: https://www.youtube.com/, Origin: https://www.youtube.com"},
        {QStringLiteral("https://WWW.YOUTUBE.COM/watch?v=x"),
         "Referer: https://www.youtube.com/, Origin: https://www.youtube.com"},
        {QStringLiteral("https://cdn.example.test/movie.m3u8"), ""},
        {QStringLiteral("https://cdn.example.test/Film Adı/bölüm 1.mp4"), ""}, // passed on as given
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        fake.clearLog();
        runTask(player->open(c.url));
        settle(*player);
        // In this order, each carried out before the next goes: the file loads with them.
        std::vector<Json> requests;
        for (const Json &call : fake.calls())
            if (call["fn"] == "mpv_set_property_async")
                requests.push_back(Json::array({call["a"], call["b"]}));
            else if (call["fn"] == "mpv_command_async")
                requests.push_back(call["args"]);
        EXPECT_EQ(requests,
                  (std::vector<Json> {Json::array({"speed", "1"}), Json::array({"http-header-fields", c.headers}),
                                      Json::array({"pause", "no"}),
                                      Json::array({"loadfile", c.url.toStdString(), "replace"})}));
    }
}

TEST_F(PlayerFakeMpvTest, OpenHandsLibmpvOnlyWebStreamsAndExistingFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bölüm 1.mkv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    auto player = makePlayer();

    fake.clearLog();
    runTask(player->open(file));
    settle(*player);
    ASSERT_EQ(fake.calls("mpv_command_async").size(), 1u);
    EXPECT_EQ(fake.calls("mpv_command_async")[0]["args"][1], file.toStdString());

    const QStringList refused = {QStringLiteral("edl://%0%/etc/passwd"),
                                 QStringLiteral("av://lavfi:anullsrc"),
                                 QStringLiteral("memory://hello"),
                                 QStringLiteral("file://") + file,
                                 QStringLiteral("ftp://host/a.mp4"),
                                 QStringLiteral("--script=/tmp/x.lua"),
                                 dir.filePath(QStringLiteral("missing.mkv")),
                                 dir.path(),
                                 QString(),
                                 QStringLiteral("https://"),
                                 QStringLiteral("http//cdn/a.mp4")};
    for (const QString &url : refused) {
        SCOPED_TRACE(url.toStdString());
        fake.clearLog();
        published.clear();
        runTask(player->open(url));
        settle(*player);
        auto commands = fake.calls("mpv_command_async");
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0]["args"], Json::parse(R"(["stop"])"));
        EXPECT_TRUE(published.empty()); // after the call, not inside it
        EXPECT_TRUE(waitUntil([&] { return published.size() == 2; }, 1000));
        EXPECT_EQ(published, (std::vector<std::string> {"completed true", "playing false"}));
    }
}

TEST_F(PlayerFakeMpvTest, OpenWaitsForTheRenderContextBeforeLoading)
{
    auto player = makePlayer(false);
    player->init();
    ASSERT_NE(player->frameSource(), nullptr);
    fake.clearLog();
    auto task = player->open(QStringLiteral("https://cdn.example.test/a.mp4"));
    spinFor(50);
    EXPECT_FALSE(task.isReady());
    EXPECT_TRUE(fake.calls("mpv_command_async").empty());
    QTimer::singleShot(
        0, [&] { player->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr); });
    EXPECT_TRUE(waitUntil([&] { return task.isReady(); }, 1000));
    settle(*player);
    auto names = fake.calls();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0]["fn"], "mpv_render_context_create");
    EXPECT_EQ(fake.calls("mpv_command_async").size(), 1u);
    EXPECT_EQ(runTask(std::move(task)), MpvNativePlayer::OpenResult::Sent);
}

// A stop, a cancel or a newer open while open waits for the render context wins: the page that
// asked for the file may be gone by then.
TEST_F(PlayerFakeMpvTest, StopOrCancelDuringTheRenderContextWaitLoadsNothing)
{
    for (const char *interruption : {"stop", "cancel", "newer open"}) {
        SCOPED_TRACE(interruption);
        auto player = makePlayer(false);
        player->init();
        fake.clearLog();
        auto task = player->open(QStringLiteral("https://cdn.example.test/a.mp4"));
        spinFor(20);
        ASSERT_FALSE(task.isReady());
        std::optional<QCoro::Task<MpvNativePlayer::OpenResult>> newer;
        if (std::string(interruption) == "stop")
            player->stop();
        else if (std::string(interruption) == "cancel")
            player->cancelPendingOpen();
        else
            newer.emplace(player->open(QStringLiteral("https://cdn.example.test/b.mp4")));
        player->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
        EXPECT_TRUE(waitUntil([&] { return task.isReady() && (!newer || newer->isReady()); }, 1000));
        settle(*player);
        std::vector<std::string> loads;
        for (const Json &c : fake.calls("mpv_command_async"))
            if (c["args"][0] == "loadfile")
                loads.push_back(c["args"][1]);
        if (newer)
            EXPECT_EQ(loads, std::vector<std::string> {"https://cdn.example.test/b.mp4"});
        else
            EXPECT_TRUE(loads.empty());
        // The overtaken open says so: its caller must not count the file as sent.
        EXPECT_EQ(runTask(std::move(task)), MpvNativePlayer::OpenResult::Cancelled);
        if (newer) {
            EXPECT_EQ(runTask(std::move(*newer)), MpvNativePlayer::OpenResult::Sent);
        }
    }
}

// A file libmpv cannot play ends with its reason before the end of file.
TEST_F(PlayerFakeMpvTest, ARejectedTargetReportsWhyBeforeItsEndOfFile)
{
    auto player = makePlayer();
    QString reason;
    QObject::connect(player.get(), &MpvNativePlayer::loadFailedStream, [&](const QString &r) {
        reason = r;
        published.push_back("failed");
    });
    EXPECT_EQ(runTask(player->open(QStringLiteral("edl://x"))), MpvNativePlayer::OpenResult::Refused);
    EXPECT_TRUE(waitUntil([&] { return published.size() == 3; }, 1000));
    EXPECT_EQ(published, (std::vector<std::string> {"failed", "completed true", "playing false"}));
    EXPECT_EQ(reason, QStringLiteral("loading failed"));
}

QStringList g_warnings;
void captureWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

TEST_F(PlayerFakeMpvTest, LibmpvErrorsAreLoggedExceptHardwareDecoderProbing)
{
    auto player = makePlayer();
    fake.pushLog("ffmpeg", "AVHWDeviceContext: Cannot load libcuda.so.1\n");
    fake.pushLog("vaapi", "libva: vaGetDriverNameByIndex() failed with unknown libva error\n");
    fake.pushLog("vd", "Could not open codec.\n");
    fake.pushLog("stream", "Failed to open https://cdn.example.test/a.mp4.\n");
    g_warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    player->pollForTesting();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings,
              (QStringList {QStringLiteral("[mpv] vd: Could not open codec."),
                            QStringLiteral("[mpv] stream: Failed to open https://cdn.example.test/a.mp4.")}));
}

QByteArray g_glRenderer;
const GLubyte *fakeGlGetString(GLenum name)
{
    return name == GL_RENDERER ? reinterpret_cast<const GLubyte *>(g_glRenderer.constData()) : nullptr;
}
void *fakeGetProcAddress(void *, const char *name)
{
    return std::strcmp(name, "glGetString") == 0 ? reinterpret_cast<void *>(&fakeGlGetString) : nullptr;
}

QStringList g_infos;
void captureInfos(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg && std::strcmp(context.category, "tesmora.player") == 0)
        g_infos << message;
}

// The option table's scalers and deband go back to libmpv's defaults only when the OpenGL context
// libmpv renders with is a software rasteriser; a graphics device and the software render API keep them.
TEST_F(PlayerFakeMpvTest, PictureOptionsGoBackToDefaultsOnlyOnASoftwareRasteriser)
{
    const Pairs defaults = {{"scale", "bilinear"},
                            {"cscale", "bilinear"},
                            {"deband", "no"},
                            {"sigmoid-upscaling", "no"},
                            {"correct-downscaling", "no"}};
    const struct {
        VideoFrameSource::Api api;
        const char *renderer;
        bool reset;
    } cases[] = {
        {VideoFrameSource::Api::OpenGL, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {VideoFrameSource::Api::OpenGL, "softpipe", true},
        {VideoFrameSource::Api::OpenGL, "Mesa DRI swrast", true},
        {VideoFrameSource::Api::OpenGL, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {VideoFrameSource::Api::OpenGL, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {VideoFrameSource::Api::OpenGL, "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {VideoFrameSource::Api::OpenGL, "", false},
        {VideoFrameSource::Api::Software, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + (c.api == VideoFrameSource::Api::Software ? " (software API)" : ""));
        for (const auto &[name, value] : defaults)
            fake.setProperty(("option-info/" + name + "/default-value").c_str(), value.c_str());
        g_glRenderer = c.renderer;
        auto player = makePlayer(false);
        player->init();
        fake.clearLog();
        g_infos.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureInfos);
        auto *source = player->frameSource();
        ASSERT_TRUE(source->ensureRenderContext(c.api, &fakeGetProcAddress, nullptr));
        // A render context made again (a new scene graph) looks no further.
        source->freeRenderContext();
        ASSERT_TRUE(source->ensureRenderContext(c.api, &fakeGetProcAddress, nullptr));
        qInstallMessageHandler(previous);
        EXPECT_EQ(fake.pairs("mpv_set_property_string"), c.reset ? defaults : Pairs {});
        EXPECT_EQ(g_infos.size(), c.reset ? 1 : 0) << g_infos.join(QLatin1Char('\n')).toStdString();
    }
}

// The subtitle text is what libmpv last reported of `sub-text`: reading it asks libmpv nothing.
TEST_F(PlayerFakeMpvTest, SubtitleTextFollowsSubTextReports)
{
    auto player = makePlayer();
    EXPECT_EQ(player->getCurrentSubtitleText(), std::nullopt);
    ASSERT_TRUE(fake.pushObserved("sub-text", "Merhaba dünya"));
    player->pollForTesting();
    EXPECT_EQ(player->getCurrentSubtitleText(), QStringLiteral("Merhaba dünya"));
    fake.pushObserved("sub-text", ""); // between cues
    player->pollForTesting();
    EXPECT_EQ(player->getCurrentSubtitleText(), QString());
    fake.pushObserved("sub-text", nullptr); // no subtitle track
    player->pollForTesting();
    EXPECT_EQ(player->getCurrentSubtitleText(), std::nullopt);

    // The text of a file stopped is not the next file's.
    fake.pushObserved("sub-text", "Merhaba dünya");
    player->pollForTesting();
    player->stop();
    EXPECT_EQ(player->getCurrentSubtitleText(), std::nullopt);
    EXPECT_TRUE(fake.calls("mpv_get_property_string").empty());
}

// A preferred audio track is set only when libmpv plays another one (asked behind every write
// sent so far); a track chosen, a stop or a new file before the answer comes wins over it.
TEST_F(PlayerFakeMpvTest, PreferredAudioTrackIsDecidedOnLibmpvsAnswer)
{
    const struct {
        const char *name;
        const char *current; // scripted `aid`, null: cannot be read
        const char *between; // what happens before the answer
        Pairs expected;
    } cases[] = {
        {"another track plays", "1", "", {{"aid", "2"}}},
        {"the track plays already", "2", "", {}},
        {"audio dropped for want of an output", "no", "", {}},
        {"current track unknown", nullptr, "", {{"aid", "2"}}},
        {"a track chosen meanwhile", "1", "choose", {{"aid", "3"}}},
        {"stopped meanwhile", "1", "stop", {}},
    };
    auto player = makePlayer();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.setProperty("aid", c.current);
        fake.clearLog();
        player->preferAudioTrack(2);
        EXPECT_TRUE(fake.pairs("mpv_set_property_async").empty()); // not before the answer
        if (std::string(c.between) == "choose")
            player->setAudioTrack(3);
        else if (std::string(c.between) == "stop")
            player->stop();
        player->pollForTesting();
        EXPECT_EQ(fake.pairs("mpv_set_property_async"), c.expected);
    }
}

// What the fake carried out, in its order: writes as [name, value], reads as ["get", name],
// commands as their arguments.
std::vector<Json> carriedOut(const FakeMpv &fake)
{
    std::vector<Json> out;
    for (const Json &call : fake.calls())
        if (call["fn"] == "mpv_set_property_async")
            out.push_back(Json::array({call["a"], call["b"]}));
        else if (call["fn"] == "mpv_get_property_async")
            out.push_back(Json::array({"get", call["a"]}));
        else if (call["fn"] == "mpv_command_async")
            out.push_back(call["args"]);
    return out;
}

// libmpv may carry out requests that do not wait in any order: each goes out only once the one
// before has been answered, so libmpv sees them as they were made, and a read sees every write
// made before it.
TEST_F(PlayerFakeMpvTest, RequestsGoOutOneAtATimeInTheOrderMade)
{
    auto player = makePlayer();
    fake.setProperty("aid", "1");
    fake.holdReplies(true); // a core busy elsewhere
    player->stop();
    runTask(player->open(QStringLiteral("https://cdn.example.test/a.mp4"), std::nullopt, 30s));
    player->setAudioTrack(2);
    player->preferAudioTrack(2); // libmpv plays 2 by the time it answers: nothing more to set
    player->seek(40s);
    player->play();
    player->pollForTesting();
    EXPECT_EQ(carriedOut(fake), (std::vector<Json> {Json::parse(R"(["stop"])")}));

    fake.holdReplies(false);
    settle(*player);
    const std::vector<Json> expected = {
        Json::parse(R"(["stop"])"),
        Json::parse(R"(["speed","1"])"),
        Json::parse(R"(["http-header-fields",""])"),
        Json::parse(R"(["pause","no"])"),
        Json::parse(R"(["loadfile","https://cdn.example.test/a.mp4","replace","start=30"])"),
        Json::parse(R"(["aid","2"])"),
        Json::parse(R"(["get","aid"])"),
        Json::parse(R"(["seek","40.000","absolute"])"),
        Json::parse(R"(["pause","no"])"),
    };
    EXPECT_EQ(carriedOut(fake), expected);
}

// The fake's reordering mode, on which a second run of the player suites relies, really carries
// requests out in another order (and their effects with them).
TEST_F(PlayerFakeMpvTest, TheReorderingFakeCarriesOutRequestsLastFirst)
{
    MpvFfi ffi;
    void *h = ffi.create();
    fake.setReorder(1);
    fake.setProperty("pause", "no");
    fake.clearLog();
    ffi.setPropertyStringAsync(h, QStringLiteral("pause"), QStringLiteral("yes"), 1);
    ffi.setPropertyStringAsync(h, QStringLiteral("pause"), QStringLiteral("no"), 2);
    ffi.getPropertyAsync(h, 3, QStringLiteral("pause"), mpv::FormatString);
    EXPECT_TRUE(fake.calls().empty()) << "carried out before the client waited";
    std::vector<quint64> replies;
    for (const mpv::Event *e = ffi._mpvWaitEvent(h, 0); e->eventId != mpv::EventNone; e = ffi._mpvWaitEvent(h, 0))
        replies.push_back(e->replyUserdata);
    EXPECT_EQ(replies, (std::vector<quint64> {3, 2, 1}));
    EXPECT_EQ(fake.pairs("mpv_set_property_async"), (Pairs {{"pause", "no"}, {"pause", "yes"}}));
    EXPECT_EQ(ffi.getPropertyString(h, QStringLiteral("pause")), QStringLiteral("yes"));
}

// libmpv's core may be waiting for this thread to draw the frame it is showing: a call that waits
// for the core here stalls the picture until the video output gives up (0.2 s). With the render
// context made, everything the player does while a file plays goes out without waiting.
TEST_F(PlayerFakeMpvTest, NothingOnThePlaybackPathWaitsForLibmpvsCore)
{
    auto player = makePlayer();
    ASSERT_TRUE(player->frameSource()->hasRenderContext());
    fake.setProperty("track-list/count", "1");
    fake.setProperty("track-list/0/type", "audio");
    fake.setProperty("aid", "1");
    QObject::connect(player.get(), &MpvNativePlayer::positionStream, [&] { player->getCurrentSubtitleText(); });

    runTask(player->open(QStringLiteral("https://www.youtube.com/watch?v=x")));
    fake.pushEvent(8);
    fake.pushInt64(6, 1);
    fake.pushDouble(1, 1.0);
    fake.pushObserved("sub-text", "Merhaba");
    player->pollForTesting();
    player->play();
    player->pause();
    player->seek(10s);
    player->setVolume(50);
    player->setSpeed(1.5);
    player->setAudioTrack(1);
    player->preferAudioTrack(2);
    player->setSubtitleTrack(1);
    player->setSubtitleTrack(0);
    player->setSubVisibility(false);
    player->setSubtitleStyle(30, Qt::yellow, Qt::black, QStringLiteral("Roboto"));
    player->pollForTesting();
    player->frameSource()->renderSoftware(std::vector<uchar>(16 * 16 * 4).data(), QSize(16, 16), 16 * 4);
    player->unload();
    runTask(player->open(QStringLiteral("edl://refused")));
    settle(*player);

    std::vector<std::string> waiting;
    for (const Json &c : fake.calls()) {
        const std::string fn = c["fn"];
        const bool safe = fn.ends_with("_async") || fn.starts_with("mpv_render_context_") || fn == "mpv_free";
        if (!safe)
            waiting.push_back(fn + (c.contains("a") ? " " + c["a"].get<std::string>() : ""));
    }
    EXPECT_EQ(waiting, std::vector<std::string> {});
    std::vector<std::string> commands;
    for (const Json &c : fake.calls("mpv_command_async"))
        commands.push_back(c["args"][0]);
    EXPECT_EQ(commands, (std::vector<std::string> {"loadfile", "seek", "stop", "stop"}));
}

} // namespace
