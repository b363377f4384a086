// Host windows (video surfaces here), the bridge's numbered log lines and the two player holders.
#include "fake_mpv_control.h"
#include "platform/video_surfaces.h"
#include "services/playback/native_video_bridge.h"
#include "services/playback/player_holders.h"
#include "utils/errors.h"

#include <QRegularExpression>
#include <QLoggingCategory>
#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function and can't carry a pointer to the
// fixture.
QStringList g_lines;
void captureBridgeLines(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // The optional inner group takes the microseconds, so the message text is capture 2. Only that
    // text is kept, since timestamps differ from run to run.
    static const QRegularExpression format(
        QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] \[NATIVE_BRIDGE\] (.*)$)"));
    const auto match = format.match(message);
    // A bridge line with a malformed timestamp is kept with a prefix, so the exact list
    // comparisons fail instead of silently missing it.
    if (match.hasMatch())
        g_lines << match.captured(2);
    else if (message.contains(QLatin1String("NATIVE_BRIDGE")))
        g_lines << QStringLiteral("BAD FORMAT: ") + message;
}

class BridgeHoldersTest : public ::testing::Test {
protected:
    FakeMpv fake;
    QtMessageHandler previous = nullptr;
    VideoSurfaceRegistry &surfaces = VideoSurfaceRegistry::instance();

    void SetUp() override
    {
        // The counter is static and numbers windows across all bridges; without the reset the
        // expected [1] and [2] would depend on which tests ran before.
        NativeVideoBridge::_createCount = 0;
        MainPlayerHolder::instance().resetForTesting();
        TrailerPlayerHolder::instance().resetForTesting();
        surfaces.resetForTesting();
        g_lines.clear();
        // The bridge's lines are debug lines, off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("tesmora.player.debug=true"));
        // Installed after the resets, so whatever those log does not reach the captured lines.
        previous = qInstallMessageHandler(captureBridgeLines);
    }
    void TearDown() override
    {
        // Put back before the holders are reset, which keeps teardown messages out of the capture.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        MainPlayerHolder::instance().resetForTesting();
        TrailerPlayerHolder::instance().resetForTesting();
        surfaces.resetForTesting();
    }
    static QString h(qint64 handle) { return QString::number(handle); }
};

TEST_F(BridgeHoldersTest, FirstPlayerCreatesTheWindowThenThePageReusesIt)
{
    auto &holder = MainPlayerHolder::instance();
    // Asking for the player first creates the window, because the handle must be known when the
    // player's options are set.
    MpvNativePlayer *player = holder.player();
    const qint64 hwnd = holder.bridge.hwnd;
    ASSERT_NE(hwnd, 0);
    EXPECT_EQ(player->bridge, &holder.bridge);
    EXPECT_EQ(player->hwnd(), hwnd);
    // A second request returns the same player and adds no log line, as the list below confirms.
    EXPECT_EQ(holder.player(), player);
    // The window is alive, so this goes through the reuse branch and keeps both the handle and the
    // counter.
    holder.bridge.ensureHostWindow();
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("createHostWindow[1] creating..."),
                                     QStringLiteral("createHostWindow[1] created hwnd=") + h(hwnd),
                                     QStringLiteral("ensureHostWindow start hwnd=") + h(hwnd),
                                     QStringLiteral("createHostWindow reuse hwnd=") + h(hwnd),
                                     QStringLiteral("ensureHostWindow done hwnd=") + h(hwnd)}));

    // The player was given that window: wid first, and the surface draws its frames.
    EXPECT_EQ(fake.pairs("mpv_set_option_string").front(),
              (std::pair<std::string, std::string> {"wid", h(hwnd).toStdString()}));
    const auto *surface = surfaces.surface(hwnd);
    ASSERT_NE(surface, nullptr);
    // Creating a window does not show it; that takes showWindow.
    EXPECT_FALSE(surface->visible);
    EXPECT_EQ(surface->source, player->frameSource());

    // One counter for both holders.
    g_lines.clear();
    TrailerPlayerHolder::instance().player();
    const qint64 trailerHwnd = TrailerPlayerHolder::instance().bridge.hwnd;
    EXPECT_NE(trailerHwnd, hwnd);
    // Just the two creation lines are compared. The number is 2 because the main holder already
    // took 1.
    EXPECT_EQ(g_lines.mid(0, 2), (QStringList {QStringLiteral("createHostWindow[2] creating..."),
                                               QStringLiteral("createHostWindow[2] created hwnd=") + h(trailerHwnd)}));
}

TEST_F(BridgeHoldersTest, ShowHideAndStaleHandles)
{
    // A bridge of its own, outside the holders. Without a window, hide and show log their start
    // and stop there, with no "done" line.
    NativeVideoBridge bridge;
    bridge.hideWindow();
    bridge.showWindow();
    EXPECT_EQ(g_lines,
              (QStringList {QStringLiteral("hideWindow start hwnd=0"), QStringLiteral("showWindow start hwnd=0")}));

    const qint64 hwnd = bridge.createHostWindow();
    bridge.showWindow();
    EXPECT_TRUE(surfaces.surface(hwnd)->visible);
    bridge.hideWindow();
    EXPECT_FALSE(surfaces.surface(hwnd)->visible);
    // Hiding also parks the surface far outside the screen at one pixel in size, besides clearing
    // its visible flag.
    EXPECT_EQ(surfaces.surface(hwnd)->geometry, QRect(-32000, -32000, 1, 1));

    // Destroyed from outside: hide notices and forgets it; show does not check.
    g_lines.clear();
    // Removes the surface without telling the bridge, which goes on holding the dead handle.
    surfaces.destroyForTesting(hwnd);
    bridge.showWindow();
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("showWindow start hwnd=") + h(hwnd),
                                     QStringLiteral("showWindow done hwnd=") + h(hwnd)}));
    g_lines.clear();
    bridge.hideWindow();
    // hideWindow sets the handle to 0 when it finds the window gone, so the following show stops
    // after its start line.
    EXPECT_EQ(bridge.hwnd, 0);
    bridge.showWindow();
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("hideWindow start hwnd=") + h(hwnd),
                                     QStringLiteral("hideWindow stale hwnd detected: ") + h(hwnd),
                                     QStringLiteral("showWindow start hwnd=0")}));

    // ensureHostWindow replaces a stale handle with a new window.
    const qint64 second = bridge.createHostWindow();
    surfaces.destroyForTesting(second);
    g_lines.clear();
    // Unlike hideWindow, this call does not stop at forgetting the dead handle but returns a
    // working one.
    const qint64 third = bridge.ensureHostWindow();
    EXPECT_NE(third, second);
    EXPECT_TRUE(surfaces.isWindow(third));
    // The number is 3 because this test created two windows before, and the counter does not go
    // back when a window is destroyed.
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("ensureHostWindow start hwnd=") + h(second),
                                     QStringLiteral("ensureHostWindow stale hwnd detected: ") + h(second),
                                     QStringLiteral("createHostWindow[3] creating..."),
                                     QStringLiteral("createHostWindow[3] created hwnd=") + h(third),
                                     QStringLiteral("ensureHostWindow done hwnd=") + h(third)}));
}

TEST_F(BridgeHoldersTest, FailedWindowGivesWidZero)
{
    // Makes window creation fail while libmpv itself still loads.
    surfaces.setFailCreationsForTesting(true);
    MainPlayerHolder::instance().player();
    EXPECT_EQ(MainPlayerHolder::instance().bridge.hwnd, 0);
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("createHostWindow[1] creating..."),
                                     QStringLiteral("createHostWindow[1] FAILED")}));
    // The player is created all the same and gets "0" as its wid, so a missing window does not
    // raise.
    EXPECT_EQ(fake.pairs("mpv_set_option_string").front(), (std::pair<std::string, std::string> {"wid", "0"}));
}

TEST_F(BridgeHoldersTest, MissingLibmpvKeepsTheWindowAndRetriesThePlayer)
{
    auto &holder = TrailerPlayerHolder::instance();
    // A path that can't exist makes loading fail, after the window has already been created.
    MpvFfi::setLibraryPathForTesting(QStringLiteral("/nonexistent/libmpv.so.2"));
    EXPECT_THROW(holder.player(), PlainException);
    const qint64 hwnd = holder.bridge.hwnd;
    // The window survives the failed attempt, and its handle is what the later retry must reuse.
    EXPECT_NE(hwnd, 0);
    holder.stopForNext(); // no player: nothing
    // What a page that takes the player meets: one plain error, saying what is missing.
    try {
        holder.acquire();
        // Reached only when acquire returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "a lease without a player";
    } catch (const PlainException &e) {
        const QString text = errorText(e);
        EXPECT_TRUE(text.startsWith(QLatin1String("Exception: libmpv could not be loaded: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String("/nonexistent/libmpv.so.2"))) << text.toStdString();
    }

    // With a loadable library again, the next acquire has to try once more instead of repeating
    // the earlier failure.
    MpvFfi::setLibraryPathForTesting(QStringLiteral(FAKE_MPV_PATH));
    g_lines.clear();
    fake.clearLog();
    PlayerLease lease = holder.acquire();
    MpvNativePlayer *player = lease.player();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(lease.isCurrent());
    // One reuse line and no creation lines: the retry made a player for the window that was
    // already there.
    EXPECT_EQ(g_lines, (QStringList {QStringLiteral("createHostWindow reuse hwnd=") + h(hwnd)}));

    fake.clearLog();
    holder.stopForNext();
    // The stop is only queued by stopForNext, so the player must be polled before the fake's log
    // shows it.
    player->pollForTesting(); // libmpv takes the request
    ASSERT_EQ(fake.calls("mpv_command_async").size(), 1u);
    // Exactly one command, a plain stop without further arguments.
    EXPECT_EQ(fake.calls("mpv_command_async")[0]["args"], Json::parse(R"(["stop"])"));
}

// A page that has gone unloads the file it left paused, unless a newer page holds the player.
TEST_F(BridgeHoldersTest, ReleasingTheLeaseUnloadsOnlyWhileItIsCurrent)
{
    auto &holder = MainPlayerHolder::instance();
    PlayerLease older = holder.acquire();
    // Taking a second lease makes the first one outdated, though both refer to the same player.
    PlayerLease newer = holder.acquire();
    fake.clearLog();
    older.release();
    // Polling first matters: without it an unwanted stop could still be waiting in the queue and
    // the emptiness check would prove nothing.
    holder.player()->pollForTesting(); // libmpv takes what was asked
    EXPECT_TRUE(fake.calls("mpv_command_async").empty()) << "the newer page's file was stopped";
    // This lease is the latest one, so its release does queue a stop.
    newer.release();
    holder.player()->pollForTesting();
    ASSERT_EQ(fake.calls("mpv_command_async").size(), 1u);
    EXPECT_EQ(fake.calls("mpv_command_async")[0]["args"], Json::parse(R"(["stop"])"));
    EXPECT_TRUE(newer.isCurrent()) << "the holder still hands the player to this lease's page";
}

TEST(NativeVideoBridgeTimeTest, MicrosecondsOnlyWhenNotZero)
{
    // The time carries the milliseconds and the second argument the microseconds below them. 45 is
    // padded to three digits, giving .123045, since .12345 would be a different time.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    EXPECT_EQ(NativeVideoBridge::_timeText(t, 0), QStringLiteral("2024-03-05T14:07:09.123"));
    EXPECT_EQ(NativeVideoBridge::_timeText(t, 45), QStringLiteral("2024-03-05T14:07:09.123045"));
}

} // namespace
