/*
 * Gives each test a fresh fake libmpv, a video bridge and an ordered text record of the player's
 * signals. makePlayer connects the signals before init runs, then by default makes the render
 * context and empties the call log, so a test sees only the calls it causes. After requests are
 * made, settle polls until the player's queue is empty; the test then compares the fake's calls or
 * the published strings.
 */
#pragma once
// The player over the fake libmpv: a player bound to a fake window, with what it publishes
// written down in order.
#include "fake_mpv_control.h"
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class PlayerFakeMpvTest : public ::testing::Test {
protected:
    FakeMpv fake;
    // A test's player is a local, so it goes before these members, which its bridge pointer and
    // the connected lambdas still use.
    NativeVideoBridge bridge;
    std::vector<std::string> published;

    std::unique_ptr<MpvNativePlayer> makePlayer(bool initialise = true)
    {
        // Set before init, which passes the number to libmpv as the `wid` option, "4242".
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
        // Bounded, so a request that is never answered fails the check below instead of hanging
        // the test.
        for (int i = 0; i < 100 && player.requestsPendingForTesting(); ++i)
            player.pollForTesting();
        EXPECT_FALSE(player.requestsPendingForTesting());
    }
};
