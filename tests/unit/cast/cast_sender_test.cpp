// Casting to a loopback fake receiver: the frames a cast sends, the time-out (scaled and once in
// real time), a refused connection, a receiver reporting "connected" twice, and which casts leave
// their connection open.
#include "services/playback/chromecast_cast_service.h"
#include "services/playback/chromecast_sender.h"
#include "support/async.h"
#include "support/fake_cast_receiver.h"
#include "utils/clock.h"
#include "toolkit/task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {
// Builds a device as discovery would report it, but on loopback, so a cast connects straight to
// the fake receiver's port.
ChromecastDevice deviceAt(quint16 port)
{
    return {"Chromecast-1", "Chromecast - Salon", QHostAddress::LocalHost, port};
}

// The time scale is global to the process. Restoring it in the destructor keeps it from leaking
// into the next test, even when a failed ASSERT returns early. Tests declare it before the
// receiver, so the receiver is destroyed while the scale still holds.
struct ScaledClock {
    explicit ScaledClock(double s) { Clock::setTimeScale(s); }
    ~ScaledClock() { Clock::setTimeScale(1.0); }
};

// Runs a whole cast and hands back its exception, or null when the cast succeeded, so a test can
// check either outcome without its own try block.
std::exception_ptr castError(ChromecastDevice d, QString url = "https://cdn/v.m3u8?t=1")
{
    try {
        runTask(ChromecastCastService::playUrlOnDevice(d, url, "Film"));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
} // namespace

TEST(CastSender, CastSendsConnectLaunchTransportConnectAndLoadThenStaysOpen)
{
    FakeCastReceiver receiver;
    // The count covers the whole process and earlier casts may still be closing, so the test looks
    // at the difference and not at an absolute number.
    const int openBefore = ChromecastCastService::openConnectionCount();
    runTask(ChromecastCastService::playUrlOnDevice(deviceAt(receiver.port()), "https://cdn/a/Master.M3U8?tok=1",
                                                   "Yüzüklerin Efendisi"));
    // The cast can complete before the receiver has read the last frame, so the test waits for
    // LOAD before looking at the list.
    ASSERT_TRUE(waitUntil([&] { return receiver.framesOfType("LOAD").size() == 1; }));

    const auto &f = receiver.frames();
    ASSERT_GE(f.size(), 4);
    // Only the first four frames are compared, as heartbeats may follow them.
    EXPECT_EQ(receiver.types().mid(0, 4),
              QStringList({"connection:CONNECT", "receiver:LAUNCH", "connection:CONNECT", "media:LOAD"}));
    EXPECT_EQ(f[0].source, "sender-0");
    EXPECT_EQ(f[0].destination, "receiver-0");
    EXPECT_EQ(f[1].destination, "receiver-0");
    EXPECT_EQ(f[1].payload["appId"], "CC1AD845");
    // The first CONNECT goes to receiver-0 and the second to the transport id that the launch
    // status reported; LOAD has to follow on that same transport.
    EXPECT_EQ(f[2].destination, FakeCastReceiver::kTransportId);
    EXPECT_EQ(f[3].destination, FakeCastReceiver::kTransportId);
    const Json &load = f[3].payload;
    EXPECT_EQ(load["media"]["contentId"], "https://cdn/a/Master.M3U8?tok=1");
    EXPECT_EQ(load["media"]["contentType"], "application/x-mpegURL");
    EXPECT_EQ(load["media"]["streamType"], "BUFFERED");
    EXPECT_EQ(load["media"]["metadata"]["title"], "Yüzüklerin Efendisi");
    EXPECT_EQ(load["autoplay"], true);
    EXPECT_EQ(load["currentTime"], 0.0);
    // Request ids count up on the connection.
    EXPECT_EQ(f[1].payload["requestId"], 1);
    // LAUNCH took 1 and LOAD takes 2, so the CONNECT sent between them uses up no number.
    EXPECT_EQ(load["requestId"], 2);

    // The receiver goes on playing: the connection stays, answers PINGs and sends its own.
    EXPECT_EQ(receiver.openConnections(), 1);
    EXPECT_EQ(ChromecastCastService::openConnectionCount(), openBefore + 1);
    // A PONG coming back after the cast has completed shows that the connection is still being
    // read, not merely left open.
    receiver.pingAll();
    ASSERT_TRUE(waitUntil([&] { return receiver.types().contains("heartbeat:PONG"); }));
}

TEST(CastSender, SenderPingsEveryFiveSecondsWhileOpen)
{
    ScaledClock fast(0.02); // 5 s -> 100 ms
    FakeCastReceiver receiver;
    runTask(ChromecastCastService::playUrlOnDevice(deviceAt(receiver.port()), "https://cdn/v.mp4", "Film"));
    // Two PINGs are needed to show that the heartbeat repeats; one could be a single greeting.
    ASSERT_TRUE(waitUntil([&] { return receiver.framesOfType("PING").size() >= 2; }, 3000));
    for (const auto &p : receiver.framesOfType("PING"))
        EXPECT_EQ(p.ns, ChromecastCodec::kHeartbeatNamespace);
}

TEST(CastSender, TwoConnectedStatesGiveTwoLoadsAndOneCompletion)
{
    FakeCastReceiver receiver(FakeCastReceiver::Mode::DoubleStatus);
    int completions = 0;
    bool done = false;
    // Values go in as parameters because a coroutine copies those into its frame. The lambda
    // object itself is gone after this statement, so captures would dangle at the first resume.
    spawn([](quint16 port, int *count, bool *finished) -> QCoro::Task<void> {
        co_await ChromecastCastService::playUrlOnDevice(deviceAt(port), "https://cdn/v.mkv", "Film");
        // Counts how often the code after co_await runs; done is set afterwards, so the count is
        // up to date once the wait below ends.
        ++*count;
        *finished = true;
    }(receiver.port(), &completions, &done));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(waitUntil([&] { return receiver.framesOfType("LOAD").size() == 2; }));
    settle(); // both statuses and both answers are in: a third load would follow from them
    EXPECT_EQ(receiver.framesOfType("LOAD").size(), 2);
    EXPECT_EQ(receiver.framesOfType("LOAD")[1].payload["media"]["contentType"], "video/x-matroska");
    EXPECT_EQ(completions, 1);
    // The transport is joined once.
    int transportConnects = 0;
    // The CONNECT to receiver-0 is in this list too, so only those addressed to the transport are
    // counted.
    for (const auto &f : receiver.framesOfType("CONNECT"))
        transportConnects += f.destination == FakeCastReceiver::kTransportId;
    EXPECT_EQ(transportConnects, 1);
}

TEST(CastSender, SilentReceiverTimesOutWithItsTextAndTheConnectionIsClosed)
{
    // At 0.004 the 25 s limit becomes 25000 × 0.004 = 100 ms.
    ScaledClock fast(0.004); // 25 s -> 100 ms
    // Casts of earlier tests end with their receivers.
    ASSERT_TRUE(waitUntil([] { return ChromecastCastService::openConnectionCount() == 0; }));
    // Created only after the open count has reached zero, so the later check for 0 speaks about
    // this cast alone.
    FakeCastReceiver receiver(FakeCastReceiver::Mode::Silent);
    auto error = castError(deviceAt(receiver.port()));
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "TimeoutException: TV yanıt vermedi. Aynı Wi\u2011Fi ve Chromecast açık mı?");
    // The close frame may still be on its way when the error is reported.
    EXPECT_TRUE(waitUntil([&] { return receiver.types().contains("connection:CLOSE"); }));
    QStringList types = receiver.types();
    types.removeAll("heartbeat:PING"); // the scaled clock makes the 5 s heartbeat 20 ms
    // The exact list shows that the sender announces its leaving with CLOSE and that no second
    // CONNECT was made, since no transport was ever reported.
    EXPECT_EQ(types, QStringList({"connection:CONNECT", "receiver:LAUNCH", "connection:CLOSE"}));
    EXPECT_TRUE(waitUntil([&] { return receiver.openConnections() == 0; }));
    EXPECT_EQ(ChromecastCastService::openConnectionCount(), 0);
    EXPECT_TRUE(receiver.framesOfType("LOAD").isEmpty());
}

// A launch error does not end the cast early: the caller sees the same time-out text as with a
// silent receiver, and the connection is closed afterwards.
TEST(CastSender, LaunchErrorIsWaitedOutLikeSilence)
{
    ScaledClock fast(0.004);
    FakeCastReceiver receiver(FakeCastReceiver::Mode::LaunchError);
    auto error = castError(deviceAt(receiver.port()));
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "TimeoutException: " + ChromecastCastService::kTimeoutMessage);
    EXPECT_TRUE(waitUntil([&] { return receiver.openConnections() == 0; }));
}

// Receiver statuses whose members have other types than a receiver's: passed over (no LOAD, the
// connection stays usable), and the cast ends with the time-out's text.
TEST(CastSender, StatusesWithWrongTypesAreWaitedOutLikeSilence)
{
    ScaledClock fast(0.004);
    // Each entry is valid JSON with something wrong at a different depth: the appId, the
    // transportId beside a matching appId, the applications list, the status, the type, and
    // finally a top level that is no object at all.
    const QList<QByteArray> statuses = {
        R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":null}]}})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":5}]}})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":["CC1AD845"]}]}})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","transportId":7}]}})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","transportId":null}]}})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":{"appId":"CC1AD845"}}})",
        R"({"type":"RECEIVER_STATUS","status":[1,2]})",
        R"({"type":"RECEIVER_STATUS","status":{"applications":[7,"x",null]}})",
        R"({"type":5})",
        R"({"type":null,"status":{}})",
        R"([1,2,3])",
        R"("RECEIVER_STATUS")",
    };
    for (const QByteArray &payload : statuses) {
        SCOPED_TRACE(payload.toStdString());
        // A new receiver for each payload, so a failure belongs to the one named in the trace.
        FakeCastReceiver receiver(FakeCastReceiver::Mode::Scripted);
        receiver.setLaunchAnswers({payload});
        auto error = castError(deviceAt(receiver.port()));
        ASSERT_TRUE(error);
        EXPECT_EQ(errorText(error), "TimeoutException: " + ChromecastCastService::kTimeoutMessage);
        EXPECT_TRUE(receiver.framesOfType("LOAD").isEmpty());
    }
    // After the hostile ones, a good status on the same connection still connects.
    FakeCastReceiver receiver(FakeCastReceiver::Mode::Scripted);
    // Here the twelve bad payloads come first and the good one last on one connection. If any of
    // them stopped the reading, the cast would time out instead of succeeding.
    QList<QByteArray> all = statuses;
    all.append(R"({"type":"RECEIVER_STATUS","status":{"applications":[{"appId":"CC1AD845","transportId":"web-7"}]}})");
    receiver.setLaunchAnswers(all);
    // A null error means that the cast completed, so the final status was reached within the
    // scaled 100 ms.
    EXPECT_FALSE(castError(deviceAt(receiver.port())));
    EXPECT_TRUE(waitUntil([&] { return receiver.framesOfType("LOAD").size() == 1; }));
}

TEST(CastSender, ClosedPortRaisesTheSocketErrorAndSendsNothing)
{
    QElapsedTimer t;
    t.start();
    // A port with no listener makes the connect itself fail, before any frame can be exchanged.
    auto error = castError(deviceAt(FakeCastReceiver::closedPort()));
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "SocketException: Connection refused");
    // The clock is not scaled here, so staying under 5 s shows that the refusal is passed on at
    // once and not held until the 25 s limit.
    EXPECT_LT(t.elapsed(), 5000);
}

TEST(CastSender, ADeviceWithoutAResolvedAddressIsRefused)
{
    // The port is a usable one and only the address is null, so the error can come from nothing
    // but the address.
    auto error = castError({"x", "x", QHostAddress(), 8009});
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "SocketException: No address for the device");
}

TEST(CastSender, RealTimeOutIsTwentyFiveSeconds)
{
    // No ScaledClock here on purpose of the measurement: this test really takes about 25 s and
    // ties the scaled tests to the true limit.
    FakeCastReceiver receiver(FakeCastReceiver::Mode::Silent);
    QElapsedTimer t;
    t.start();
    auto error = castError(deviceAt(receiver.port()));
    const qint64 ms = t.elapsed();
    ASSERT_TRUE(error);
    EXPECT_EQ(errorText(error), "TimeoutException: " + ChromecastCastService::kTimeoutMessage);
    // The lower bound leaves 100 ms for a timer that fires early, the upper one 2 s for connecting
    // and closing on a busy machine.
    EXPECT_GE(ms, 24900);
    EXPECT_LT(ms, 27000);
}
