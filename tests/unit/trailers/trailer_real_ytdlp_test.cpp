// Debian's real yt-dlp against a loopback DASH manifest whose video carries no sound: it prints
// the video URL and then the audio URL, and the player plays the pair with an audio track.
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"
#include "services/trailers/trailer_download_service.h"
#include "support/async.h"
#include "support/tmdb_fake_server.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Gives an empty array when the file cannot be opened, which looks the same as an empty file.
// SetUp therefore asserts that both results are non-empty before anything is served.
QByteArray readMedia(const char *name)
{
    QFile f(QStringLiteral(TESMORA_TRAILER_MEDIA_DIR "/") + QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The relative BaseURL entries resolve against the manifest's own address, so video.mp4 becomes
// /trailer/video.mp4. The 2160 representation names a file the handler does not serve, and the
// test expects the 1080 one to be chosen.
const QByteArray kManifest = R"(<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011" type="static"
     mediaPresentationDuration="PT3.0S" minBufferTime="PT2.0S">
 <Period id="0" start="PT0S">
  <AdaptationSet id="0" contentType="video" mimeType="video/mp4">
   <Representation id="v1080" codecs="avc1.640028" bandwidth="900000" width="1920" height="1080"><BaseURL>video.mp4</BaseURL></Representation>
   <Representation id="v2160" codecs="avc1.640033" bandwidth="2000000" width="3840" height="2160"><BaseURL>too-big.mp4</BaseURL></Representation>
  </AdaptationSet>
  <AdaptationSet id="1" contentType="audio" mimeType="audio/mp4" lang="en">
   <Representation id="a" codecs="mp4a.40.2" bandwidth="64000" audioSamplingRate="44100"><BaseURL>audio.m4a</BaseURL></Representation>
  </AdaptationSet>
 </Period>
</MPD>
)";

class RealYtDlp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here returns before PATH is saved, and gtest still runs TearDown. That is why
        // TearDown tests _oldPath for null before writing it back.
        if (!QFileInfo(QStringLiteral("/usr/bin/yt-dlp")).isExecutable())
            GTEST_SKIP() << "yt-dlp is not installed (scripts/install-deps)";
        _oldPath = qgetenv("PATH");
        qputenv("PATH", "/usr/bin:/bin");
        for (const char *proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(proxy);
        // Must follow the PATH change, so that a path cached by an earlier test cannot stand in
        // for a lookup under the new PATH.
        TrailerDownloadService::resetCacheForTesting();
        video = readMedia("video.mp4");
        audio = readMedia("audio.m4a");
        ASSERT_FALSE(video.isEmpty());
        ASSERT_FALSE(audio.isEmpty());
        // Paths outside the three known ones, too-big.mp4 among them, get the 404 set up first.
        // json() only builds the reply; the comma expression then replaces its content type within
        // the same unbraced branch.
        server.setHandler([this](const TmdbFakeRequest &r) {
            const QByteArray path = r.path();
            TmdbFakeReply reply = TmdbFakeReply::json({}, 404);
            if (path == "/trailer/manifest.mpd")
                reply = TmdbFakeReply::json(kManifest), reply.contentType = "application/dash+xml";
            else if (path == "/trailer/video.mp4")
                reply = TmdbFakeReply::json(video), reply.contentType = "video/mp4";
            else if (path == "/trailer/audio.m4a")
                reply = TmdbFakeReply::json(audio), reply.contentType = "audio/mp4";
            return reply;
        });
        ASSERT_TRUE(server.start(QHostAddress::LocalHost, nullptr));
    }
    void TearDown() override
    {
        if (!_oldPath.isNull())
            qputenv("PATH", _oldPath);
        TrailerDownloadService::resetCacheForTesting();
        MpvNativePlayer::setOutputsForTesting(QString(), QString());
    }
    // Valid only after server.start(), because the port is part of the address.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/trailer/").arg(server.port()); }

    TmdbFakeServer server;
    QByteArray video;
    QByteArray audio;
    QByteArray _oldPath;
};

TEST_F(RealYtDlp, TheTrailerPlaysWithVideoAndItsSeparateAudio)
{
    const auto stream = runTask(TrailerDownloadService::downloadTrailer(base() + "manifest.mpd"));
    ASSERT_TRUE(stream);
    EXPECT_EQ(TrailerDownloadService::cachedYtDlpPath(), "/usr/bin/yt-dlp");
    EXPECT_EQ(stream->videoUrl, base() + "video.mp4");
    EXPECT_EQ(stream->audioUrl, base() + "audio.m4a");

    // The null outputs let mpv play without a display or a sound device. They are set before the
    // player is built, and TearDown puts empty names back.
    MpvNativePlayer::setOutputsForTesting(QStringLiteral("null"), QStringLiteral("null"));
    NativeVideoBridge bridge;
    MpvNativePlayer player(&bridge);
    // Stays empty until the player reports its tracks, so "no report yet" differs from "a report
    // without audio".
    std::optional<MpvTracks> tracks;
    qint64 position = 0;
    QObject::connect(&player, &MpvNativePlayer::tracksStream, [&](const MpvTracks &t) { tracks = t; });
    QObject::connect(&player, &MpvNativePlayer::positionStream, [&](qint64 p) { position = p; });
    player.init();
    ASSERT_TRUE(player.isInitialized());
    runTask(player.open(stream->videoUrl, stream->audioUrl));
    ASSERT_TRUE(waitUntil([&] { return tracks && !tracks->audio.isEmpty(); }, 15000));
    EXPECT_EQ(tracks->audio.size(), 1);
    // A listed track does not prove playback; the position has to move past 300 as well.
    ASSERT_TRUE(waitUntil([&] { return position > 300; }, 15000));

    // Without the audio URL the same video has no audio track.
    tracks.reset();
    // Both values are cleared before the second open, otherwise those left by the first playback
    // would satisfy the wait at once.
    position = 0;
    runTask(player.open(stream->videoUrl));
    ASSERT_TRUE(waitUntil([&] { return position > 300; }, 15000));
    // Checked only after playback has advanced. Either no track report came, or the one that came
    // lists no audio.
    EXPECT_TRUE(!tracks || tracks->audio.isEmpty());
}

} // namespace
