/*
 * Runs the trailer service against a scripted yt-dlp and reads back how it was called. The
 * constructor points PATH and the service's executable folder into a temporary folder; no stub is
 * there until install copies it in. The control file says what the stub answers, and its log is
 * parsed into one StubRun per start. The environment and the service's cache are shared by the
 * whole process, so the destructor puts them back and two instances must not overlap.
 */
#pragma once
// The stub yt-dlp (tests/support/stub-yt-dlp) installed for a test: one copy in a folder put first
// on the search path, one in a folder standing for the executable's, a control file and a log.
#include "services/trailers/trailer_download_service.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

struct StubRun {
    QString program;
    QString workingFolder;
    QStringList arguments;
};

class StubYtDlp {
public:
    StubYtDlp()
    {
        // Saved before setSearchPath overwrites it below.
        _oldPath = qgetenv("PATH");
        QDir(root()).mkpath(QStringLiteral("path"));
        QDir(root()).mkpath(QStringLiteral("beside"));
        qputenv("STUB_YTDLP_LOG", logFile().toUtf8());
        qputenv("STUB_YTDLP_CONTROL", controlFile().toUtf8());
        setSearchPath({pathFolder(), QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
        // A path found by an earlier test would otherwise still be used, though its folder is
        // gone.
        TrailerDownloadService::resetCacheForTesting();
        TrailerDownloadService::setExecutableFolderForTesting(besideFolder());
        setControl(QJsonObject {});
    }
    ~StubYtDlp()
    {
        qputenv("PATH", _oldPath);
        qunsetenv("STUB_YTDLP_LOG");
        qunsetenv("STUB_YTDLP_CONTROL");
        TrailerDownloadService::resetCacheForTesting();
        TrailerDownloadService::setExecutableFolderForTesting({});
    }

    static QString source() { return QStringLiteral(TESMORA_SOURCE_DIR "/tests/support/stub-yt-dlp"); }
    QString root() const { return _dir.path(); }
    QString pathFolder() const { return root() + QStringLiteral("/path"); }
    QString besideFolder() const { return root() + QStringLiteral("/beside"); }
    QString logFile() const { return root() + QStringLiteral("/log"); }
    QString controlFile() const { return root() + QStringLiteral("/control.json"); }

    // Puts a copy of the stub as `folder`/yt-dlp.
    static void install(const QString &folder)
    {
        const QString target = folder + QStringLiteral("/yt-dlp");
        // QFile::copy does not overwrite, so an older copy has to go first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source(), target));
        // The copy takes over the source's permissions, which may lack the execute bit.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    void setSearchPath(const QStringList &folders) { qputenv("PATH", folders.join(QLatin1Char(':')).toUtf8()); }

    // answers: last argument -> {stdout, exit}; anything else gets `fallback`.
    void setControl(const QJsonObject &answers, int versionExit = 0,
                    QJsonObject fallback = QJsonObject {{"stdout", ""}, {"exit", 1}}, const QString &server = {})
    {
        QFile f(controlFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(
                    QJsonObject {
                        {"version_exit", versionExit}, {"answers", answers}, {"default", fallback}, {"server", server}})
                    .toJson());
    }
    static QJsonObject answer(const QString &stdoutText, int exitCode = 0)
    {
        return QJsonObject {{"stdout", stdoutText}, {"exit", exitCode}};
    }

    QList<StubRun> runs() const
    {
        QList<StubRun> out;
        QFile f(logFile());
        // No log means that the stub has not run since the last clearLog.
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // A record is the program, its working folder and its arguments, separated by NUL and
        // closed by 0x1E. A newline after the closing byte lands at the head of the next piece and
        // is cut off; the empty piece at the end is skipped.
        for (const QByteArray &record : f.readAll().split('\x1e')) {
            QByteArray r = record;
            if (r.startsWith('\n'))
                r.remove(0, 1);
            if (r.isEmpty())
                continue;
            QStringList parts;
            for (const QByteArray &p : r.split('\0'))
                parts << QString::fromUtf8(p);
            StubRun run;
            run.program = parts.value(0);
            run.workingFolder = parts.value(1);
            run.arguments = parts.mid(2);
            out << run;
        }
        return out;
    }
    // Leaves out the --version probes, whose number depends on whether the path is already cached.
    QList<StubRun> resolveRuns() const
    {
        QList<StubRun> out;
        for (const StubRun &r : runs())
            if (r.arguments != QStringList {QStringLiteral("--version")})
                out << r;
        return out;
    }
    void clearLog() { QFile::remove(logFile()); }

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
};
