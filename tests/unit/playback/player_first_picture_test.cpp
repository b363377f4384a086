// The first picture of a file on real libmpv through the software render path: how soon it comes
// after the open, from the start and from a stored position, and what it shows.
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"
#include "support/async.h"
#include "support/test_environment.h"

#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>
#include <iostream>

using namespace std::chrono_literals;

namespace {

// 40 s with a key frame every 10 s: a start at 28 s decodes from the key frame at 20 s.
const QString kClip = QStringLiteral(TESMORA_TEST_MEDIA_DIR "/sparse-keys.mkv");

class PlayerFirstPictureTest : public ::testing::Test {
protected:
    TestEnvironment env;
    NativeVideoBridge bridge;
    std::unique_ptr<MpvNativePlayer> player;
    QImage frame {320, 180, QImage::Format_RGB32};

    void SetUp() override
    {
        env.useMpvOutputs(QString(), QStringLiteral("null")); // frames through the render API
        player = std::make_unique<MpvNativePlayer>(&bridge);
        player->init();
        ASSERT_TRUE(player->isInitialized());
        ASSERT_TRUE(player->frameSource()->ensureRenderContext(VideoFrameSource::Api::Software, nullptr, nullptr));
    }
    void TearDown() override
    {
        player.reset();
        env.restore();
    }

    // Renders the frame libmpv has now; true when it is a picture (the clip has no black middle).
    bool renderPicture()
    {
        frame.fill(Qt::black);
        if (!player->frameSource()->renderSoftware(frame.bits(), frame.size(), frame.bytesPerLine()))
            return false;
        return qGray(frame.pixel(frame.width() / 2, frame.height() / 2)) > 16;
    }

    struct FirstPicture {
        qint64 ms = -1;       // from the open to the first picture drawn
        double position = -1; // libmpv's position then, in seconds
    };
    // Opens the clip (at `start`, when given) and, like a page, draws at every frame libmpv has
    // once the file has loaded.
    FirstPicture open(std::optional<std::chrono::seconds> start)
    {
        player->stop();
        spinFor(200);
        FirstPicture first;
        bool loaded = false; // a frame before the file has loaded is not the file's
        QElapsedTimer clock;
        QMetaObject::Connection loading
            = QObject::connect(player.get(), &MpvNativePlayer::fileLoaded, [&] { loaded = true; });
        QMetaObject::Connection drawing
            = QObject::connect(player->frameSource(), &VideoFrameSource::frameAvailable, [&] {
                  if (first.ms < 0 && loaded && renderPicture()) {
                      first.ms = clock.elapsed();
                      first.position = player->snapshot().timePos.value_or(-1);
                  }
              });
        clock.start();
        EXPECT_EQ(runTask(player->open(kClip, std::nullopt, start)), MpvNativePlayer::OpenResult::Sent);
        EXPECT_TRUE(waitUntil([&] { return first.ms >= 0; }, 20000));
        QObject::disconnect(drawing);
        QObject::disconnect(loading);
        return first;
    }
};

// With the stored position given to the load, libmpv's first picture is the start position's, and
// it comes about as soon as a fresh file's first frame (the times are printed for comparison).
TEST_F(PlayerFirstPictureTest, AResumedFileShowsItsStartPositionFirst)
{
    open(std::nullopt); // warm-up: the decoders' first start is not the file's
    const FirstPicture fresh = open(std::nullopt);
    const FirstPicture resumed = open(28s);
    std::cout << "first picture: fresh " << fresh.ms << " ms at " << fresh.position << " s; from 28 s " << resumed.ms
              << " ms at " << resumed.position << " s" << std::endl;
    EXPECT_LT(fresh.position, 1.0);
    // No frame from 0:00 or from the key frame before the start position.
    EXPECT_GE(resumed.position, 27.9);
    EXPECT_LT(resumed.position, 29.0);
}

} // namespace
