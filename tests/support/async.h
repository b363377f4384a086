#pragma once
// Helpers to drive coroutines and the event loop from a test body.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace async_detail {
template<typename T> struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
};

// Parameters live in the coroutine's frame, so a task given up on can still end safely later.
template<typename T> QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->result.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace async_detail

// The longest a test waits for one task before it fails (instead of hanging until CTest's limit).
inline constexpr int kTaskDeadlineMs = 60000;

// Runs a task to completion on the event loop and returns its result (rethrows its exception).
// A task still running after deadlineMs fails the test and throws.
template<typename T> T runTask(QCoro::Task<T> &&task, int deadlineMs = kTaskDeadlineMs)
{
    auto out = std::make_shared<async_detail::Outcome<T>>();
    auto runner = async_detail::runInto<T>(std::move(task), out);
    QDeadlineTimer deadline(deadlineMs);
    while (!out->done) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "runTask: the task did not end within " << deadlineMs << " ms";
            throw std::runtime_error("runTask: deadline passed");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->result);
}

// Spins the event loop until pred() holds or timeoutMs passes; returns pred().
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // One evaluation per turn: a predicate with side effects (a window grab) is not asked twice.
    for (;;) {
        if (pred())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

// Delivers what is already due on this thread (posted events and queued calls, deferred deletes,
// expired and zero-time timers) and whatever that posts in turn, until a whole turn delivers
// nothing. Use it before asserting that something did not happen, once the event that would have
// started it has come. It cannot see what is still on its way: a timer not yet due, bytes a
// socket has not received yet, work on another thread. Fails the test if work keeps coming.
inline void settle()
{
    struct Counter : QObject {
        int delivered = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            ++delivered;
            return false;
        }
    } counter;
    // A filter on the application sees every event delivered to an object of this thread.
    QCoreApplication::instance()->installEventFilter(&counter);
    QDeadlineTimer deadline(5000);
    do {
        counter.delivered = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents leaves a deleteLater made outside any event handler alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (counter.delivered > 0 && !deadline.hasExpired());
    QCoreApplication::instance()->removeEventFilter(&counter);
    if (counter.delivered > 0)
        ADD_FAILURE() << "settle: events kept coming for 5 s";
}

// Spins the event loop for the given time.
inline void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}
