/*
 * Gives readings of the current time and scaled waits, both steered by two globals. Each reading
 * asks g_now first and uses the system clock when that function is empty, while each wait passes
 * through scaled. The globals have no lock, so set them while no other thread reads them.
 */
#include "utils/clock.h"

#include <QTimer>
#include <cmath>
#include <qcoro/qcorotimer.h>

namespace {
double g_scale = 1.0;
std::function<QDateTime()> g_now;
} // namespace

QDateTime Clock::now()
{
    return g_now ? g_now().toLocalTime() : QDateTime::currentDateTime();
}

QDateTime Clock::nowUtc()
{
    return g_now ? g_now().toUTC() : QDateTime::currentDateTimeUtc();
}

qint64 Clock::nowMsSinceEpoch()
{
    return g_now ? g_now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

qint64 Clock::nowMicrosSinceEpoch()
{
    if (g_now)
        return g_now().toMSecsSinceEpoch() * 1000;
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds Clock::scaled(std::chrono::milliseconds nominal)
{
    if (g_scale == 1.0)
        return nominal;
    // Rounds to the nearest millisecond: at scale 0.01, 1500 ms becomes 15 ms and 30 ms becomes 0.
    return std::chrono::milliseconds(std::llround(double(nominal.count()) * g_scale));
}

int Clock::scaledMs(int nominalMs)
{
    return int(scaled(std::chrono::milliseconds(nominalMs)).count());
}

QCoro::Task<void> Clock::delay(std::chrono::milliseconds nominal)
{
    co_await QCoro::sleepFor(scaled(nominal));
}

void Clock::start(QTimer &timer, std::chrono::milliseconds nominal)
{
    // The scale is applied once, here; a later setTimeScale does not change a timer that is
    // already running.
    timer.start(scaled(nominal));
}

void Clock::setTimeScale(double scale)
{
    g_scale = scale;
}

void Clock::setNow(std::function<QDateTime()> now)
{
    g_now = std::move(now);
}
