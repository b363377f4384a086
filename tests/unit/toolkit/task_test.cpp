/*
 * Checks how errors leave spawned coroutines and how they read as text, and how the clock can be
 * scaled or pinned. Handler, scale and pinned time are process-wide, so each test puts them back.
 */
#include "support/async.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(Spawn, EscapingErrorReachesTheTopLevelHandler)
{
    QString seen;
    TaskErrors::setTopLevelHandler([&](std::exception_ptr e) { seen = errorText(e); });
    // The lambda captures nothing, since it is gone when the coroutine resumes after the delay.
    spawn([]() -> QCoro::Task<void> {
        co_await Clock::delay(std::chrono::milliseconds(5));
        throw PlainException("boom");
    }());
    EXPECT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "Exception: boom");
    TaskErrors::setTopLevelHandler({});
}

TEST(ClockSeam, TimeScaleShortensDelaysAndNowCanBePinned)
{
    Clock::setTimeScale(0.001);
    QElapsedTimer t;
    t.start();
    // 60 s times 0.001 is 60 ms.
    runTask(Clock::delay(std::chrono::seconds(60)));
    EXPECT_LT(t.elapsed(), 1000);
    Clock::setTimeScale(1.0);

    QDateTime pinned = QDateTime::fromString("2025-03-05T14:07:00Z", Qt::ISODate);
    Clock::setNow([=] { return pinned; });
    EXPECT_EQ(Clock::nowUtc(), pinned);
    Clock::setNow({});
    EXPECT_NE(Clock::nowUtc(), pinned);
}

TEST(ErrorText, RendersPlainAndStateErrors)
{
    EXPECT_EQ(errorText(PlainException("x")), "Exception: x");
    EXPECT_EQ(errorText(StateError("y")), "Bad state: y");
    EXPECT_EQ(errorText(std::runtime_error("z")), "z");
}
