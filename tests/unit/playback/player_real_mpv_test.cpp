// The player on real libmpv (no picture, no sound) playing generated media.
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"
#include "support/async.h"
#include "support/file_host.h"
#include "support/test_environment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Plays a short clip through MpvNativePlayer with null video and audio outputs and checks what the
// player reports. The fixture's slots copy the signals into plain fields; a test opens a file and
// then waits with waitUntil for those fields to reach the expected state. The player has to be
// connected before it is initialised and destroyed before the environment is restored. The last
// test plays the same clip from a local file host that cuts the stream once.
const QString kClip = QStringLiteral(TESMORA_TEST_MEDIA_DIR "/clip.mkv");

class PlayerRealMpvTest : public ::testing::Test {
protected:
    TestEnvironment env;
    // Declared before the player, which is given its address: members are destroyed in reverse
    // order, so the bridge outlives the player.
    NativeVideoBridge bridge;
    std::unique_ptr<MpvNativePlayer> player;
    std::optional<MpvTracks> tracks;
    // -1 means that no position has been reported yet, which a real position of 0 could not
    // express.
    qint64 lastPosition = -1;
    qint64 duration = -1;
    // Empty until the first report, so that "never said" stays distinct from "said false".
    std::optional<bool> playing;
    std::optional<bool> completed;

    void SetUp() override
    {
        env.useMpvOutputs(QStringLiteral("null"), QStringLiteral("null"));
        player = std::make_unique<MpvNativePlayer>(&bridge);
        // The slots are connected before init(), so that no early report is missed.
        QObject::connect(player.get(), &MpvNativePlayer::tracksStream, [this](const MpvTracks &t) { tracks = t; });
        QObject::connect(player.get(), &MpvNativePlayer::positionStream, [this](qint64 p) { lastPosition = p; });
        QObject::connect(player.get(), &MpvNativePlayer::durationStream, [this](qint64 d) { duration = d; });
        QObject::connect(player.get(), &MpvNativePlayer::playingStream, [this](bool p) { playing = p; });
        QObject::connect(player.get(), &MpvNativePlayer::completedStream, [this](bool c) { completed = c; });
        player->init();
        ASSERT_TRUE(player->isInitialized());
    }
    void TearDown() override
    {
        // Destroyed here, while the fields its slots write to still exist and the outputs are
        // still set.
        player.reset();
        env.restore();
    }

    // What the player last said and what libmpv says now, for a playback that did not end.
    std::string libmpvsView()
    {
        // One snapshot serves the whole message, so its libmpv values come from the same call. A
        // value libmpv did not give is shown as "?".
        const MpvNativePlayer::Snapshot s = player->snapshot();
        auto flag = [](const std::optional<bool> &v) { return v ? (*v ? "yes" : "no") : "?"; };
        return QStringLiteral("last position %1 ms, playing %2; libmpv: pause %3, core-idle %4, eof-reached %5, "
                              "seeking %6, time-pos %7")
            .arg(lastPosition)
            .arg(QLatin1String(flag(playing)), QLatin1String(flag(s.pause)), QLatin1String(flag(s.coreIdle)),
                 QLatin1String(flag(s.eofReached)), QLatin1String(flag(s.seeking)))
            .arg(s.timePos ? QString::number(*s.timePos, 'f', 2) : QStringLiteral("?"))
            .toStdString();
    }
};

TEST_F(PlayerRealMpvTest, PlaysAFileToItsEnd)
{
    runTask(player->open(kClip));
    ASSERT_TRUE(waitUntil(
        [&] { return tracks.has_value() && tracks->audio.size() == 2 && tracks->subtitles.size() == 1; }, 5000));
    EXPECT_EQ(tracks->audio[0].toString(), QStringLiteral("MpvTrack(audio id=1 lang=tur title=Türkçe)"));
    EXPECT_EQ(tracks->audio[1].toString(), QStringLiteral("MpvTrack(audio id=2 lang=eng title=null)"));
    // Ids are numbered per type.
    EXPECT_EQ(tracks->subtitles[0].id, 1);
    EXPECT_EQ(tracks->subtitles[0].lang, QStringLiteral("tur"));
    EXPECT_TRUE(waitUntil([&] { return playing == true; }, 3000)); // reported at the file load

    ASSERT_TRUE(waitUntil([&] { return duration > 0; }, 3000));
    EXPECT_NEAR(double(duration), 4000.0, 100.0);
    ASSERT_TRUE(waitUntil([&] { return lastPosition > 300; }, 3000));
    // Two waits show that playback moves on: after a first report beyond 300 ms, the position must
    // grow by more than another 300 ms.
    const qint64 earlier = lastPosition;
    ASSERT_TRUE(waitUntil([&] { return lastPosition > earlier + 300; }, 3000));

    // The subtitle track is not selected by itself; once it is, its text can be read.
    player->setSubtitleTrack(tracks->subtitles[0].id);
    // Hidden subtitles must still give their text, so the read below does not depend on their
    // being drawn.
    player->setSubVisibility(false);
    player->seek(1s);
    ASSERT_TRUE(waitUntil([&] { return player->getCurrentSubtitleText() == QStringLiteral("Merhaba dünya"); }, 3000));

    // keep-open: the end arrives as eof-reached.
    ASSERT_TRUE(waitUntil([&] { return completed == true; }, 8000)) << libmpvsView();
}

TEST_F(PlayerRealMpvTest, ASecondFilePlaysAfterTheFirstWasLeftPaused)
{
    runTask(player->open(kClip));
    ASSERT_TRUE(waitUntil([&] { return lastPosition > 200; }, 5000));
    player->pause();
    // Waits until the pause is reported, so that stop() really meets a paused player.
    ASSERT_TRUE(waitUntil([&] { return playing == false; }, 3000));
    player->stop();
    spinFor(100);

    // Cleared after the short spin, since a position left by the first file could otherwise
    // satisfy the wait below.
    lastPosition = -1;
    runTask(player->open(kClip));
    ASSERT_TRUE(waitUntil([&] { return lastPosition > 500; }, 5000)) << "the second file stays paused";
    EXPECT_EQ(playing, true);
}

TEST_F(PlayerRealMpvTest, AFileLibmpvCannotReadEndsWithoutPlaying)
{
    QTemporaryFile garbage;
    ASSERT_TRUE(garbage.open());
    garbage.write(QByteArray(4096, '\x5a'));
    // The bytes must leave the QTemporaryFile buffer, because libmpv opens the file by its name.
    garbage.flush();
    std::optional<QString> reason;
    QObject::connect(player.get(), &MpvNativePlayer::loadFailedStream, [&](const QString &r) {
        reason = r;
        // Checked inside the slot, at the moment the reason arrives; after the wait below,
        // completed is set and the order could no longer be seen.
        EXPECT_FALSE(completed.has_value()); // the reason comes first
    });
    runTask(player->open(garbage.fileName()));
    ASSERT_TRUE(waitUntil([&] { return completed == true; }, 8000));
    // Passes both for a player that never reported playing and for one that reported false.
    EXPECT_NE(playing, true);
    // libmpv's own words for it.
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_FALSE(reason->startsWith(QLatin1String("error ")));
}

} // namespace

// A server that closes a stream before its end (as one closes a connection the player left unread
// too long) does not end or stall the playback: libmpv asks again from where the stream stood.
TEST_F(PlayerRealMpvTest, AStreamCutBeforeItsEndIsAskedForAgainFromWhereItStood)
{
    QFile clip(kClip);
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    FileHost host;
    host.addFile("/clip.mkv", bytes);
    host.faults().cutAfter = bytes.size() / 3;
    // One cut only, so the request that follows can deliver the rest of the clip.
    host.faults().cutTimes = 1;
    runTask(player->open(host.url(QStringLiteral("/clip.mkv"))));
    // Waiting for completed as well ends the wait early when playback stops at the cut. The
    // position check below then tells the two outcomes apart.
    EXPECT_TRUE(waitUntil([&] { return completed == true || lastPosition > 3500; }, 15000)) << libmpvsView();
    EXPECT_GT(lastPosition, 3500) << "the playback ended at the cut: " << libmpvsView();
    QStringList ranges;
    for (const FileHost::Request &r : host.requests())
        ranges << QString::fromLatin1(r.range);
    // The same integer division as for cutAfter gives the exact first missing byte: a clip of 3000
    // bytes would be cut after 1000 and asked for again with "bytes=1000-".
    EXPECT_TRUE(ranges.contains(QStringLiteral("bytes=%1-").arg(bytes.size() / 3))) << ranges.join(' ').toStdString();
}
