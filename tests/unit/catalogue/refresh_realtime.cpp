// The silent refresh in real time: the first tick comes 60 s after the first visible load ended.
#include "fake_content_source.h"
#include "providers/content_provider.h"
#include "support/async.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(ContentProviderRefreshRealTime, FirstTickComesSixtySecondsAfterTheFirstLoadEnds)
{
    auto fake = std::make_shared<FakeContentSource>();
    fake->held = {"latest-episodes"};
    auto provider = std::make_unique<ContentProvider>(fake);
    spinFor(2000); // the first load is still running: its 2 s do not count toward the first tick
    fake->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    QElapsedTimer sinceLoadEnded;
    sinceLoadEnded.start();

    ASSERT_TRUE(waitUntil([&] { return fake->count("top10/movies") == 2; }, 70000));
    const qint64 elapsed = sinceLoadEnded.elapsed();
    EXPECT_GE(elapsed, 59500);
    EXPECT_LE(elapsed, 63000);
    EXPECT_FALSE(provider->isLoading());
    provider.reset();
    fake->releaseAll();
    settle();
}
