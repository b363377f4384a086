// The player and its libmpv binding against the fake libmpv: what libmpv receives, and what the
// player publishes from scripted events.
#include "fake_mpv_control.h"
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"
#include "support/async.h"
#include "utils/errors.h"

#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <qopengl.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

class PlayerFakeMpvTest : public ::testing::Test {
protected:
    FakeMpv fake;
    NativeVideoBridge bridge;
    std::vector<std::string> published;

    std::unique_ptr<MpvNativePlayer> makePlayer(bool initialise = true)
    {
        bridge.hwnd = 4242;
        auto p = std::make_unique<MpvNativePlayer>(&bridge);
        QObject::connect(p.get(), &MpvNativePlayer::positionStream,
                         [this](qint64 v) { published.push_back("position " + std::to_string(v)); });
        QObject::connect(p.get(), &MpvNativePlayer::durationStream,
                         [this](qint64 v) { published.push_back("duration " + std::to_string(v)); });
        QObject::connect(p.get(), &MpvNativePlayer::playingStream,
                         [this](bool v) { published.push_back(std::string("playing ") + (v ? "true" : "false")); });
        QObject::connect(p.get(), &MpvNativePlayer::completedStream,
                         [this](bool v) { published.push_back(std::string("completed ") + (v ? "true" : "false")); });
        QObject::connect(p.get(), &MpvNativePlayer::volumeStream,
                         [this](double v) { published.push_back("volume " + QString::number(v).toStdString()); });
        QObject::connect(p.get(), &MpvNativePlayer::tracksStream, [this](const MpvTracks &t) {
            std::string s = "tracks";
            for (const auto &a : t.audio)
                s += " " + a.toString().toStdString();
            for (const auto &a : t.subtitles)
                s += " " + a.toString().toStdString();
            published.push_back(s);
        });
        if (initialise) {
            p->init();
            // Files are loaded only once the surface's render context exists.
            if (p->frameSource())
                p->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr);
            fake.clearLog();
        }
        return p;
    }

    // Lets the player's requests go out and be answered, each after the one before.
    static void settle(MpvNativePlayer &player)
    {
        for (int i = 0; i < 100 && player.requestsPendingForTesting(); ++i)
            player.pollForTesting();
        EXPECT_FALSE(player.requestsPendingForTesting());
    }
};

TEST(MpvFfiTest, MissingLibraryOrExportFailsConstruction)
{
    for (const QString &path :
         {QStringLiteral(FAKE_MPV_NO_COMMAND_STRING_PATH), QStringLiteral("/nonexistent/libmpv.so.2")}) {
        MpvFfi::setLibraryPathForTesting(path);
        EXPECT_THROW(MpvFfi(), PlainException) << path.toStdString();
        NativeVideoBridge bridge;
        EXPECT_THROW(MpvNativePlayer player(&bridge), PlainException);
    }
    MpvFfi::setLibraryPathForTesting(QString());
}

TEST_F(PlayerFakeMpvTest, BindingConvertsTextsAndFreesOnlyWhatLibmpvReturned)
{
    MpvFfi ffi;
    void *h = ffi.create();
    fake.clearLog();

    // Missing string property: null, and no mpv_free.
    EXPECT_EQ(ffi.getPropertyString(h, QStringLiteral("sub-text")), std::nullopt);
    EXPECT_TRUE(fake.calls("mpv_free").empty());

    // Texts outside ASCII pass both ways as UTF-8 unchanged; the returned text is freed once.
    const QString turkish = QStringLiteral("Çığ şöğüt İĞÜ");
    fake.setProperty("sub-text", turkish.toUtf8().constData());
    EXPECT_EQ(ffi.getPropertyString(h, QStringLiteral("sub-text")), turkish);
    ASSERT_EQ(fake.calls("mpv_free").size(), 1u);
    EXPECT_EQ(fake.calls("mpv_free")[0]["a"], "ptr");
    ffi.setPropertyString(h, QStringLiteral("sub-font"), turkish);
    EXPECT_EQ(fake.pairs("mpv_set_property_string").back(),
              (std::pair<std::string, std::string> {"sub-font", turkish.toStdString()}));

    // An unavailable int64 property is null, not 0; a present one is read with format 4.
    EXPECT_EQ(ffi.getPropertyInt64(h, QStringLiteral("track-list/count")), std::nullopt);
    fake.setProperty("track-list/count", "0");
    EXPECT_EQ(ffi.getPropertyInt64(h, QStringLiteral("track-list/count")), 0);
    EXPECT_EQ(fake.calls("mpv_get_property").back()["b"], "4");

    // A command is a null-terminated argument array, never a command line.
    auto drain = [&] { // carries out the requests that do not wait and takes their replies
        while (ffi._mpvWaitEvent(h, 0)->eventId != mpv::EventNone) {}
    };
    ffi.command(h, {QStringLiteral("stop")});
    ffi.commandAsync(h, {QStringLiteral("loadfile"), QStringLiteral("/tmp/a b;quit.mkv"), QStringLiteral("replace")});
    drain();
    EXPECT_EQ(fake.calls("mpv_command").at(0)["args"], Json::parse(R"(["stop"])"));
    EXPECT_EQ(fake.calls("mpv_command_async").at(0)["args"],
              Json::parse(R"(["loadfile","/tmp/a b;quit.mkv","replace"])"));
    EXPECT_TRUE(fake.calls("mpv_command_string").empty());

    // The requests that do not wait pass texts the same way; a read comes back in its reply event.
    ffi.setPropertyStringAsync(h, QStringLiteral("sub-font"), turkish);
    drain();
    EXPECT_EQ(fake.pairs("mpv_set_property_async").back(),
              (std::pair<std::string, std::string> {"sub-font", turkish.toStdString()}));
    ffi.getPropertyAsync(h, 77, QStringLiteral("sub-text"), mpv::FormatString);
    const mpv::Event *reply = ffi._mpvWaitEvent(h, 0);
    ASSERT_EQ(reply->eventId, mpv::EventGetPropertyReply);
    EXPECT_EQ(reply->replyUserdata, 77u);
    const auto *property = static_cast<const mpv::EventProperty *>(reply->data);
    ASSERT_EQ(property->format, mpv::FormatString);
    EXPECT_EQ(QString::fromUtf8(*static_cast<const char *const *>(property->data)), turkish);
}

TEST_F(PlayerFakeMpvTest, InitSetsTheOptionTableThenObservesSixProperties)
{
    auto player = makePlayer(false);
    player->init();
    const Pairs expected = {
        {"wid", "4242"},
        {"vo", "libmpv"},
        {"hwdec", "auto-safe"},
        {"scale", "ewa_lanczossharp"},
        {"cscale", "ewa_lanczossharp"},
        {"deband", "yes"},
        {"sigmoid-upscaling", "yes"},
        {"correct-downscaling", "yes"},
        {"video-sync", "audio"},
        {"keep-open", "yes"},
        {"idle", "yes"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"terminal", "no"},
        {"user-agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/120.0.0.0 Safari/537.36"},
        {"stream-lavf-o", "reconnect=1,reconnect_on_network_error=1,reconnect_delay_max=4"},
        {"demuxer-max-bytes", "128MiB"},
        {"demuxer-max-back-bytes", "64MiB"},
        {"vd-lavc-threads", "0"},
        {"volume", "100"},
        {"volume-max", "100"},
        {"sub-ass-override", "force"},
        {"sub-ass-force-style", "Fontname=Arial,Fontsize=40,PrimaryColour=&H00FFFFFF&,OutlineColour=&H00000000&,"
                                "BorderStyle=3,BackColour=&H75000000&,Outline=0,Shadow=0"},
        {"sub-font", "Arial"},
        {"sub-font-size", "40"},
        {"sub-color", "#ffffffff"},
        {"sub-back-color", "#8a000000"},
        {"sub-border-color", "#ff000000"},
        {"sub-border-size", "2"},
    };
    EXPECT_EQ(fake.pairs("mpv_set_option_string"), expected);

    std::vector<std::string> order;
    for (const Json &c : fake.calls())
        if (c["fn"] != "mpv_set_option_string")
            order.push_back(
                c["fn"].get<std::string>() + (c.contains("a") ? " " + c["a"].get<std::string>() : "")
                + (c.contains("b") && c["fn"] == "mpv_observe_property" ? " " + c["b"].get<std::string>() : ""));
    const std::vector<std::string> expectedOrder = {"mpv_create",
                                                    "mpv_initialize",
                                                    "mpv_request_log_messages error",
                                                    "mpv_observe_property time-pos 1/5",
                                                    "mpv_observe_property duration 2/5",
                                                    "mpv_observe_property pause 3/3",
                                                    "mpv_observe_property volume 4/5",
                                                    "mpv_observe_property eof-reached 5/3",
                                                    "mpv_observe_property track-list/count 6/4",
                                                    "mpv_observe_property sub-text 7/1"};
    EXPECT_EQ(order, expectedOrder);
    EXPECT_TRUE(player->isInitialized());

    // A second init sets and observes nothing.
    fake.clearLog();
    player->init();
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(PlayerFakeMpvTest, WithoutHandleEveryOperationDoesNothing)
{
    for (int failure : {0, 1}) {
        SCOPED_TRACE(failure ? "initialize fails" : "create fails");
        fake.reset();
        fake.logOffset = 0;
        fake.setCreateFails(failure == 0);
        fake.setInitializeStatus(failure == 1 ? -1 : 0);
        auto player = makePlayer(false);
        player->init();
        EXPECT_FALSE(player->isInitialized());
        EXPECT_EQ(player->handle(), nullptr);
        EXPECT_TRUE(fake.calls("mpv_observe_property").empty());
        EXPECT_EQ(fake.calls("mpv_terminate_destroy").size(), failure == 1 ? 1u : 0u);
        fake.clearLog();
        runTask(player->open(QStringLiteral("https://cdn.example.test/a.mp4")));
        player->play();
        player->seek(1s);
        player->setSubtitleStyle(30, Qt::red, Qt::black, QStringLiteral("Roboto"));
        EXPECT_EQ(player->getCurrentSubtitleText(), std::nullopt);
        fake.pushEvent(8);
        player->pollForTesting();
        spinFor(80);
        EXPECT_TRUE(fake.calls().empty());
        EXPECT_TRUE(published.empty());
    }
}

TEST_F(PlayerFakeMpvTest, CommandTexts)
{
    auto player = makePlayer();
    player->seek(75500ms);
    player->seek(999us);
    player->setSpeed(8);
    player->setSpeed(0.1);
    player->setSpeed(1);
    player->setSpeed(1.25);
    player->setSpeed(0.5);
    player->setVolume(100);
    player->setVolume(33.34);
    player->setVolume(150); // not clamped here
    player->setAudioTrack(2);
    player->play();
    player->pause();
    player->setSubVisibility(false);
    player->stop();
    settle(*player);

    auto commands = fake.calls("mpv_command_async");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0]["args"], Json::parse(R"(["seek","75.500","absolute"])"));
    EXPECT_EQ(commands[1]["args"], Json::parse(R"(["seek","0.000","absolute"])"));
    EXPECT_EQ(commands[2]["args"], Json::parse(R"(["stop"])"));
    const Pairs expected = {{"speed", "4.0"}, {"speed", "0.25"},   {"speed", "1.0"},   {"speed", "1.25"},
                            {"speed", "0.5"}, {"volume", "100.0"}, {"volume", "33.3"}, {"volume", "150.0"},
                            {"aid", "2"},     {"pause", "no"},     {"pause", "yes"},   {"sub-visibility", "no"}};
    EXPECT_EQ(fake.pairs("mpv_set_property_async"), expected);
}

TEST_F(PlayerFakeMpvTest, SubtitleTrackSelectionReappliesStyleOnlyForRealTracks)
{
    auto player = makePlayer();
    for (int id : {0, -1}) {
        fake.clearLog();
        player->setSubtitleTrack(id);
        settle(*player);
        EXPECT_EQ(fake.pairs("mpv_set_property_async"), (Pairs {{"sid", "no"}})) << id;
    }
    fake.clearLog();
    player->setSubtitleTrack(3);
    settle(*player);
    auto set = fake.pairs("mpv_set_property_async");
    ASSERT_EQ(set.size(), 9u);
    EXPECT_EQ(set[0], (std::pair<std::string, std::string> {"sid", "3"}));
    EXPECT_EQ(set[1].first, "sub-ass-override");
    EXPECT_EQ(set[8].first, "sub-border-size");
}

TEST_F(PlayerFakeMpvTest, SubtitleStyleRules)
{
    struct Case {
        const char *name;
        double size;
        QColor text, back;
        QString family;
        std::string style, font, fontSize, color, backColor, borderColor;
    };
    const QColor defaultBack(0, 0, 0, 0x8A);
    const std::vector<Case> cases = {
        {"light text: opaque outline", 40, QColor(255, 255, 0), defaultBack, QStringLiteral("Roboto"),
         "Fontname=Roboto,Fontsize=40,PrimaryColour=&H0000FFFF&,OutlineColour=&H00000000&,BorderStyle=3,BackColour=&"
         "H75000000&,Outline=0,Shadow=0",
         "Roboto", "40", "#ffffff00", "#8a000000", "#ff000000"},
        {"dark text: half outline, white border", 40, QColor(0, 0, 255), defaultBack, QStringLiteral("Roboto"),
         "Fontname=Roboto,Fontsize=40,PrimaryColour=&H00FF0000&,OutlineColour=&H7F000000&,BorderStyle=3,BackColour=&"
         "H75000000&,Outline=0,Shadow=0",
         "Roboto", "40", "#ff0000ff", "#8a000000", "#ffffffff"},
        {"background alpha 10: outline style", 40.5, Qt::white, QColor(0, 0, 0, 10), QString(),
         "Fontname=Roboto,Fontsize=41,PrimaryColour=&H00FFFFFF&,OutlineColour=&H00000000&,BorderStyle=1,Outline=1,"
         "Shadow=0",
         "Roboto", "41", "#ffffffff", "#0a000000", "#ff000000"},
        {"background alpha 11: box style", 40.4, QColor(0x12, 0x34, 0x56, 0x78), QColor(0xAB, 0xCD, 0xEF, 11),
         QStringLiteral("Arial"),
         "Fontname=Arial,Fontsize=40,PrimaryColour=&H87563412&,OutlineColour=&H7F000000&,BorderStyle=3,BackColour=&"
         "HF4EFCDAB&,Outline=0,Shadow=0",
         "Arial", "40", "#78123456", "#0babcdef", "#ffffffff"},
    };
    auto player = makePlayer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearLog();
        player->setSubtitleStyle(c.size, c.text, c.back, c.family);
        settle(*player);
        const Pairs expected
            = {{"sub-ass-override", "force"},       {"sub-ass-force-style", c.style}, {"sub-font", c.font},
               {"sub-font-size", c.fontSize},       {"sub-color", c.color},           {"sub-back-color", c.backColor},
               {"sub-border-color", c.borderColor}, {"sub-border-size", "2"}};
        EXPECT_EQ(fake.pairs("mpv_set_property_async"), expected);
    }
}

TEST_F(PlayerFakeMpvTest, EventsPublishInOrderAfterTheTick)
{
    auto player = makePlayer();
    fake.setProperty("track-list/count", "3");
    fake.setProperty("track-list/0/type", "video");
    fake.setProperty("track-list/1/type", "audio");
    fake.setProperty("track-list/1/lang", "tur");
    fake.setProperty("track-list/2/type", "sub");
    fake.setProperty("track-list/2/title", "Türkçe");

    fake.pushEvent(6); // start file: skipped
    fake.pushEvent(8); // file loaded
    player->pollForTesting();
    // The track list is asked for first, then the stored style goes out; the list comes in its
    // reply, within the same tick.
    const auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0]["fn"], "mpv_get_property_async");
    EXPECT_EQ(calls[0]["a"], "track-list");
    EXPECT_EQ(fake.pairs("mpv_set_property_async").front().first, "sub-ass-override");
    EXPECT_EQ(published, (std::vector<std::string> {"playing true", "completed false",
                                                    "tracks MpvTrack(audio id=2 lang=tur title=null) MpvTrack(sub "
                                                    "id=3 lang=null title=Türkçe)"}));

    published.clear();
    fake.pushDouble(1, 1.9999); // positions are truncated to whole ms
    fake.pushDouble(2, 30.0);
    fake.pushFlag(3, 1); // paused
    fake.pushFlag(3, 0);
    fake.pushDouble(4, 55.5);
    fake.pushFlag(5, 0);      // eof-reached false: nothing
    fake.pushNoValue(1, 5);   // no value: ignored
    fake.pushFlag(1, 1);      // wrong format: ignored
    fake.pushDouble(99, 1.0); // unknown reply id: ignored
    fake.pushFlag(5, 1);
    fake.pushEvent(7); // end of file
    player->pollForTesting();

    const std::vector<std::string> expected = {"position 1999", "duration 30000", "playing false",  "playing true",
                                               "volume 55.5",   "completed true", "completed true", "playing false"};
    EXPECT_EQ(published, expected);
}

TEST_F(PlayerFakeMpvTest, AnUnpauseArrivingAfterTheEndOfFileDoesNotReportPlaying)
{
    auto player = makePlayer();
    // A file libmpv cannot read: its end of file can come before the notice that `pause` went to
    // "no" (set just before the load).
    fake.pushEvent(7);
    fake.pushFlag(3, 0);
    player->pollForTesting();
    EXPECT_EQ(published, (std::vector<std::string> {"completed true", "playing false"}));

    // Once a file is loaded, pause changes are reported again.
    published.clear();
    fake.pushEvent(8);
    fake.pushFlag(3, 1);
    fake.pushFlag(3, 0);
    player->pollForTesting();
    EXPECT_EQ(published,
              (std::vector<std::string> {"playing true", "completed false", "playing false", "playing true"}));
}

TEST_F(PlayerFakeMpvTest, TrackRefreshRules)
{
    auto player = makePlayer();
    // Real ids win over the index fallback; a count of 0 (or none) publishes nothing.
    fake.setProperty("track-list/count", "2");
    fake.setProperty("track-list/0/type", "audio");
    fake.setProperty("track-list/0/id", "1");
    fake.setProperty("track-list/1/type", "sub");
    fake.setProperty("track-list/1/id", "1");
    fake.pushInt64(6, 2);
    player->pollForTesting();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], "tracks MpvTrack(audio id=1 lang=null title=null) MpvTrack(sub id=1 lang=null title=null)");

    const std::string first = published[0];
    fake.setProperty("track-list/count", "0");
    fake.pushInt64(6, 0);
    player->pollForTesting();
    fake.setProperty("track-list/count", nullptr); // the list cannot be read
    fake.pushEvent(8);
    fake.pushNoValue(6, 4);
    player->pollForTesting();
    EXPECT_EQ(published, (std::vector<std::string> {first, "playing true", "completed false"}));

    // An answer that comes after a stop, a cancel or a newer open is about a file gone: dropped.
    fake.setProperty("track-list/count", "2");
    for (const char *after : {"stop", "cancel", "open"}) {
        SCOPED_TRACE(after);
        published.clear();
        fake.holdReplies(true);
        fake.pushInt64(6, 2);
        player->pollForTesting(); // asks for the list
        if (std::string(after) == "stop")
            player->stop();
        else if (std::string(after) == "cancel")
            player->cancelPendingOpen();
        else
            runTask(player->open(QStringLiteral("https://cdn.example.test/b.mp4")));
        fake.holdReplies(false);
        player->pollForTesting();
        EXPECT_EQ(published, std::vector<std::string> {});
    }
}

TEST_F(PlayerFakeMpvTest, AtMost64EventsATickAndThePollRunsByItself)
{
    auto player = makePlayer();
    for (int i = 0; i < 100; ++i)
        fake.pushDouble(1, i);
    player->pollForTesting();
    EXPECT_EQ(published.size(), 64u);
    EXPECT_EQ(fake.pendingEvents(), 36);
    EXPECT_EQ(published.back(), "position 63000");

    // The 50 ms timer drains the rest without help.
    EXPECT_TRUE(waitUntil([&] { return published.size() == 100; }, 1000));
    EXPECT_EQ(fake.pendingEvents(), 0);
}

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
