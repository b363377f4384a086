#pragma once
// Figures the benches report, and what more than one bench does to get them.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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

// A bench that needs a display and has none runs again under xvfb-run with `screen` ("WxHxD"):
// this returns only with a display, or false when xvfb-run could not start (said on stderr).
inline bool haveDisplay(int argc, char **argv, const char *screen)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return true;
    const QByteArray screenOption = QByteArray("-screen 0 ") + screen;
    std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                const_cast<char *>(screenOption.constData())};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "no display and no xvfb-run\n");
    return false;
}

// The file's SHA-256 in hex (that of nothing when it cannot be read): whether a fetched file is
// the one served.
inline QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result().toHex();
}
