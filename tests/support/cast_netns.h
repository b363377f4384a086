#pragma once
// Puts the test process into a private network namespace (tests/support/in-netns) before main
// runs, so that its mDNS traffic and the responder's stay on that namespace's loopback.
#include <QByteArray>
#include <QFile>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace CastNetns {
inline bool inside()
{
    return qEnvironmentVariableIsSet("TESMORA_IN_NETNS") && !qEnvironmentVariableIsSet("TESMORA_NO_NETNS");
}

// Re-runs the current process through the wrapper once; returns when already inside (or when the
// wrapper cannot be run, in which case inside() is false).
inline void enter(const char *wrapper = TESMORA_SOURCE_DIR "/tests/support/in-netns")
{
    if (qEnvironmentVariableIsSet("TESMORA_IN_NETNS"))
        return;
    setenv("TESMORA_IN_NETNS", "1", 1);
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> parts = f.readAll().split('\0');
    std::vector<QByteArray> keep {QByteArray(wrapper)};
    for (const QByteArray &p : parts)
        if (!p.isEmpty())
            keep.push_back(p);
    keep[1] = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    std::vector<char *> argv;
    for (QByteArray &k : keep)
        argv.push_back(k.data());
    argv.push_back(nullptr);
    execv(wrapper, argv.data());
    unsetenv("TESMORA_IN_NETNS");
}
} // namespace CastNetns
