#include "toolkit/stack_trace.h"

#include <array>
#include <cxxabi.h>
#include <atomic>
#include <dlfcn.h>
#include <execinfo.h>

namespace {
constexpr int kMaxFrames = 48;
constexpr int kRing = 16;

struct Recorded {
    void *object = nullptr;
    int frames = 0;
    void *addresses[kMaxFrames];
};

// Written only by the throwing thread; the program's own code runs on one thread, so a plain
// ring with an atomic cursor is enough (other threads' throws at worst overwrite an old slot).
std::array<Recorded, kRing> g_ring;
std::atomic<unsigned> g_next {0};

// "binary(_ZN3Foo3barEv+0x1f) [0x...]" -> "binary(Foo::bar()+0x1f) [0x...]"
QString demangled(const char *symbol)
{
    const QString text = QString::fromLocal8Bit(symbol);
    const int open = text.indexOf(QLatin1Char('(')), plus = text.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1)
        return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    char *name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    if (status != 0 || !name)
        return text;
    const QString out = text.left(open + 1) + QString::fromLocal8Bit(name) + text.mid(plus);
    free(name);
    return out;
}

QString render(void *const *addresses, int frames, int skip)
{
    QString out;
    char **symbols = backtrace_symbols(addresses, frames);
    for (int i = skip; i < frames; ++i) {
        out += QStringLiteral("#%1 ").arg(i - skip);
        out += symbols ? demangled(symbols[i]) : QStringLiteral("0x%1").arg(quintptr(addresses[i]), 0, 16);
        out += QLatin1Char('\n');
    }
    free(symbols);
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// The compiler declares __cxa_throw itself, with the type-info argument as void*.
using CxaThrow = void (*)(void *, void *, void (*)(void *));
} // namespace

// Every throw passes here first: record the stack, then throw as usual.
extern "C" void __cxa_throw(void *object, void *type, void (*destructor)(void *))
{
    static CxaThrow real = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    Recorded &slot = g_ring[g_next.fetch_add(1) % kRing];
    slot.object = object;
    slot.frames = backtrace(slot.addresses, kMaxFrames);
    real(object, type, destructor);
    __builtin_unreachable();
}

QString StackTrace::current(int skipFrames)
{
    void *addresses[kMaxFrames];
    const int frames = backtrace(addresses, kMaxFrames);
    return render(addresses, frames, 1 + skipFrames);
}

QString StackTrace::of(std::exception_ptr error)
{
    if (error) {
        // libstdc++'s exception_ptr holds the address of the thrown object.
        static_assert(sizeof(std::exception_ptr) == sizeof(void *));
        void *object = *reinterpret_cast<void **>(&error);
        for (const Recorded &r : g_ring)
            if (r.object == object && r.frames > 0)
                return render(r.addresses, r.frames, 1);
    }
    return current(1);
}
