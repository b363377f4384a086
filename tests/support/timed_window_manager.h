#pragma once
// A recording window manager with per-call delays or holds and a call log with monotonic
// timestamps, over FakeWindowManager's state and failures:
//   TimedWindowManager wm;  wm.delays["isVisible"] = 30;  wm.failOn("isMaximized");
//   ... wm.at("setFullScreen(true)") - wm.at("restore")  >= 80
//   OneShot answer;  wm.holds["isVisible"] = &answer;  ...  answer.fire();
#include "services/playback/chromecast_sender.h"
#include "toolkit/stopwatch.h"
#include "support/fake_window_manager.h"
#include "toolkit/window_manager.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <chrono>

class TimedWindowManager : public FakeWindowManager {
public:
    TimedWindowManager() { _timer.start(); }

    QHash<QString, int> delays;            // nominal ms before the call acts, by name
    QHash<QString, OneShot *> holds;       // a call that acts once the test fires its OneShot
    QList<QPair<QString, qint64>> stamped; // call (as in `calls`) and ms since creation

    // The time of the first call whose text starts with `call`, or -1.
    qint64 at(const QString &call) const
    {
        for (const auto &[name, ms] : stamped)
            if (name.startsWith(call))
                return ms;
        return -1;
    }
    // Time from the first call starting with `after` to the next call starting with `next`.
    qint64 gap(const QString &after, const QString &next) const
    {
        for (qsizetype i = 0; i < stamped.size(); ++i) {
            if (!stamped[i].first.startsWith(after))
                continue;
            for (qsizetype j = i + 1; j < stamped.size(); ++j)
                if (stamped[j].first.startsWith(next))
                    return stamped[j].second - stamped[i].second;
            return -1;
        }
        return -1;
    }
    void clearLog()
    {
        calls.clear();
        stamped.clear();
    }

    QCoro::Task<bool> isFullScreen() override
    {
        co_await wait("isFullScreen");
        co_return co_await stamp(FakeWindowManager::isFullScreen());
    }
    QCoro::Task<bool> isMinimized() override
    {
        co_await wait("isMinimized");
        co_return co_await stamp(FakeWindowManager::isMinimized());
    }
    QCoro::Task<bool> isMaximized() override
    {
        co_await wait("isMaximized");
        co_return co_await stamp(FakeWindowManager::isMaximized());
    }
    QCoro::Task<bool> isVisible() override
    {
        co_await wait("isVisible");
        co_return co_await stamp(FakeWindowManager::isVisible());
    }
    QCoro::Task<void> restore() override
    {
        co_await wait("restore");
        co_await stampVoid(FakeWindowManager::restore());
    }
    QCoro::Task<void> unmaximize() override
    {
        co_await wait("unmaximize");
        co_await stampVoid(FakeWindowManager::unmaximize());
    }
    QCoro::Task<void> show() override
    {
        co_await wait("show");
        co_await stampVoid(FakeWindowManager::show());
    }
    QCoro::Task<void> focus() override
    {
        co_await wait("focus");
        co_await stampVoid(FakeWindowManager::focus());
    }
    QCoro::Task<void> setFullScreen(bool f) override
    {
        co_await wait("setFullScreen");
        co_await stampVoid(FakeWindowManager::setFullScreen(f));
    }

private:
    QCoro::Task<void> wait(const char *name)
    {
        if (const int ms = delays.value(QString::fromLatin1(name)); ms > 0)
            co_await Clock::delay(std::chrono::milliseconds(ms));
        if (OneShot *hold = holds.value(QString::fromLatin1(name)))
            co_await hold->wait();
    }
    // Stamps the call the base just logged, failed calls included.
    void mark() { stamped.append({calls.isEmpty() ? QString() : calls.last(), nominalMs()}); }
    qint64 nominalMs() const
    {
        const double scale = double(Clock::scaledMs(1000000)) / 1e6;
        return scale > 0 ? qint64(double(_timer.elapsed()) / scale) : _timer.elapsed();
    }
    QCoro::Task<bool> stamp(QCoro::Task<bool> call)
    {
        try {
            const bool r = co_await std::move(call);
            mark();
            co_return r;
        } catch (...) {
            mark();
            throw;
        }
    }
    QCoro::Task<void> stampVoid(QCoro::Task<void> call)
    {
        try {
            co_await std::move(call);
        } catch (...) {
            mark();
            throw;
        }
        mark();
    }
    QElapsedTimer _timer;
};
