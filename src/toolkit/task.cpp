/*
 * Keeps an exception that escapes an unawaited task from being lost: spawn() wraps the task in a
 * coroutine that catches it, and report() passes it to the installed handler or else logs it and
 * aborts.
 */
#include "toolkit/task.h"
#include "utils/log.h"

#include <QDebug>
#include <cstdlib>

namespace {
TaskErrors::Handler &handler()
{
    static TaskErrors::Handler h;
    return h;
}

QCoro::Task<void> runGuarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        TaskErrors::report(std::current_exception());
    }
}
} // namespace

void TaskErrors::setTopLevelHandler(Handler h)
{
    handler() = std::move(h);
}

void TaskErrors::report(std::exception_ptr error)
{
    // A handler that returns lets the process carry on; the abort is only for when none is set.
    if (handler()) {
        handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        qCCritical(lcToolkit) << "uncaught error in a spawned task:" << e.what();
    } catch (...) {
        qCCritical(lcToolkit) << "uncaught error in a spawned task";
    }
    std::abort();
}

void spawn(QCoro::Task<void> task)
{
    // QCoro tasks start eagerly and keep running when their handle is dropped.
    runGuarded(std::move(task));
}
