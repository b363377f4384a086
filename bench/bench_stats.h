#pragma once
// Figures the benches report.
#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <vector>

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// This process's resident set size in KiB (0 when /proc cannot be read).
inline qint64 rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The short mode (`--short` anywhere on the command line): one round on small sizes, for the
// check that every bench still produces its figure. Its figures are not meant to be compared.
inline bool benchShort(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--short") == 0)
            return true;
    return false;
}

// The first argument that is not an option, as a number; `fallback` when there is none.
inline int benchCount(int argc, char **argv, int fallback)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            return std::atoi(argv[i]);
    return fallback;
}
