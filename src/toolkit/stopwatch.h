#pragma once
#include "utils/clock.h"

#include <QElapsedTimer>

// Time passed since it was made, in nominal milliseconds (real time divided by the clock's time
// scale), so that it agrees with Clock::delay under a scaled test clock.
class Stopwatch {
public:
    Stopwatch() { _timer.start(); }
    qint64 elapsedMs() const
    {
        const double scale = double(Clock::scaledMs(1000000)) / 1e6;
        const qint64 real = _timer.elapsed();
        return scale > 0 ? qint64(double(real) / scale) : real;
    }

private:
    QElapsedTimer _timer;
};
