// Discovery against a real mDNS responder (python3-zeroconf) in a private network namespace:
// the display-name cases, a duplicate service name, the resolved address and port, and the 7 s
// browse in real time.
#include "support/cast_netns.h"
#include "support/mdns_responder.h"
#include "services/playback/chromecast_cast_service.h"
#include "support/async.h"
#include "utils/clock.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
const struct Enter {
    Enter() { CastNetns::enter(); }
} g_enter;

QJsonObject service(const QString &name, int port, const QJsonObject &txt, const QString &address = "127.0.0.1",
                    double delay = 0)
{
    return {{"name", name}, {"port", port}, {"txt", txt}, {"address", address}, {"delay", delay}};
}

struct ScaledClock {
    explicit ScaledClock(double s) { Clock::setTimeScale(s); }
    ~ScaledClock() { Clock::setTimeScale(1.0); }
};
} // namespace

TEST(CastDiscovery, FindsEachServiceOnceWithItsDisplayNameAddressAndPort)
{
    if (!CastNetns::inside())
        GTEST_SKIP() << "no private network namespace here";
    MdnsResponder responder;
    ASSERT_TRUE(
        responder.start({service("Chromecast-aa11", 8009, {{"md", "Chromecast"}, {"fn", "Salon"}, {"id", "aa11"}}),
                         service("GoogleTV-bb22", 8010, {{"md", "Google TV"}}, "127.0.0.2"),
                         service("Bare-cc33", 8011, {{"id", "cc33"}}),
                         // The same service name from a second responder, announced once the
                         // first has answered (it answers within about a second): the first
                         // one stays.
                         service("Chromecast-aa11", 9999, {{"md", "Sahte"}}, "127.0.0.9", 2.5)}));
    ScaledClock fast(0.6); // 7 s -> 4.2 s: past the duplicate's announcement
    const QList<ChromecastDevice> devices = runTask(ChromecastCastService::discover());

    QMap<QString, ChromecastDevice> byName;
    for (const auto &d : devices) {
        EXPECT_FALSE(byName.contains(d.serviceName)) << d.serviceName.toStdString();
        byName.insert(d.serviceName, d);
    }
    ASSERT_EQ(byName.size(), 3);
    EXPECT_EQ(byName["Chromecast-aa11"].displayName, "Chromecast - Salon");
    EXPECT_EQ(byName["Chromecast-aa11"].port, 8009);
    EXPECT_EQ(byName["Chromecast-aa11"].address, QHostAddress("127.0.0.1"));
    EXPECT_EQ(byName["GoogleTV-bb22"].displayName, "Google TV");
    EXPECT_EQ(byName["GoogleTV-bb22"].address, QHostAddress("127.0.0.2"));
    EXPECT_EQ(byName["GoogleTV-bb22"].port, 8010);
    EXPECT_EQ(byName["Bare-cc33"].displayName, "Bare-cc33");
    EXPECT_EQ(byName["Bare-cc33"].port, 8011);
}

TEST(CastDiscovery, BrowseLastsSevenSecondsAndFindsNothingWhenNobodyAnswers)
{
    if (!CastNetns::inside())
        GTEST_SKIP() << "no private network namespace here";
    QElapsedTimer t;
    t.start();
    const auto devices = runTask(ChromecastCastService::discover());
    const qint64 ms = t.elapsed();
    EXPECT_TRUE(devices.isEmpty());
    EXPECT_GE(ms, 6650); // coarse timers may fire up to 5 % early
    EXPECT_LT(ms, 9000);
}
