#pragma once
#include <QString>
#include <exception>

// Stack traces for the crash log. A C++ exception carries no stack, so every throw records the
// thrower's stack (a small ring of recent throws, keyed by the exception object); `of` finds the
// one an exception_ptr refers to, and falls back to the current stack.
namespace StackTrace {
QString current(int skipFrames = 0);
QString of(std::exception_ptr error);
} // namespace StackTrace
