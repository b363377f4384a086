#pragma once
#include <QPointer>
#include <functional>
#include <qcoro/qcorotask.h>

// A task that nobody awaits goes through spawn(): an exception escaping it is handed to the
// top-level handler (the crash log, then exit code 1) instead of vanishing.
void spawn(QCoro::Task<void> task);

template<typename T> void spawn(QCoro::Task<T> task)
{
    spawn([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)));
}

namespace TaskErrors {
using Handler = std::function<void(std::exception_ptr)>;
// Installed once by main; without one, an escaping error is printed and the process aborts.
void setTopLevelHandler(Handler handler);
void report(std::exception_ptr error);
} // namespace TaskErrors

// After every co_await a screen checks that it is still there: `auto alive = mounted(this);`
// ... co_await ...; `if (!alive) co_return;`. The guard is cleared when the object is destroyed.
template<typename T> QPointer<T> mounted(T *object)
{
    return QPointer<T>(object);
}
