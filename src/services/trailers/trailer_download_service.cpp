/*
 * Turns user input into playable stream URLs by running yt-dlp as a child process. A request first
 * resolves the program's path, then normalises the input, builds the argument list, runs the
 * program in the application's own folder and parses what it printed. The resolved path and a test
 * override for the executable's folder are process-wide variables without a lock, so calls belong
 * on one thread. Failures along the way end as an empty result, not as an exception to the caller.
 */
#include "services/trailers/trailer_download_service.h"

#include "toolkit/known_folders.h"
#include "utils/errors.h"
#include "utils/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

namespace {
// Set only once a usable path is found. A failed search leaves it empty, so the next request
// searches again and picks up a yt-dlp installed in the meantime.
std::optional<QString> g_cachedPath;
QString g_executableFolderOverride;

// Case-sensitive, and used both on the input and on the lines yt-dlp prints.
bool isHttp(const QString &s)
{
    return s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"));
}

// The bare name on the search path. Relative and empty entries (the current folder) are skipped:
// a yt-dlp dropped into whatever folder the app was started from must never run.
std::optional<QString> findOnSearchPath(const QString &name)
{
    // An unset PATH gives an empty list, and so no match. "/usr/bin::/bin" gives two entries,
    // because the empty one between the colons is dropped.
    const QStringList entries = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        if (!QDir::isAbsolutePath(entry))
            continue;
        // A folder named like the program, or a file without execute permission, is passed over.
        // The first match in PATH order wins, and later entries are not tried even if that match
        // then fails its version check.
        const QFileInfo candidate(QDir(entry).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

// The defaults describe a program that never started. Callers must check both finished and
// exitCode, since after a crash the exit code means nothing.
struct RunResult {
    bool finished = false; // started and exited normally
    int exitCode = -1;
    QByteArray standardOutput;
};

// Runs the program directly with an argument list (no command interpreter) and waits, without a
// time limit, for it to end.
QCoro::Task<RunResult> run(QString program, QStringList arguments, QString workingFolder)
{
    // Held by the coroutine frame, so the process object outlives both suspensions below and is
    // destroyed on every way out.
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(workingFolder);
    // Keeps error text out of standardOutput; mixed in, a message could become the first line and
    // make parseOutput reject the result.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // A program that asks for input reads end of file at once; with no time limit on the wait, a
    // prompt could otherwise hold the coroutine forever.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    // Not through stateChanged: a slot taking all of a private signal's arguments binds a
    // reference to the null pointer Qt 6.4 passes for its QPrivateSignal (UBSan stops there).
    const bool started = co_await qCoro(*process).waitForStarted(-1);
    // -1 switches off QProcess's default 30-second limit. A process that failed to start never
    // finishes, so it is not waited for.
    if (started)
        co_await qCoro(*process).waitForFinished(-1);
    RunResult result;
    // Only a failed start leaves early with the defaults. A crash continues below and is reported
    // through exitStatus as finished = false.
    if (process->error() == QProcess::FailedToStart)
        co_return result;
    // Read after the end, so this one call returns the whole output.
    result.standardOutput = process->readAllStandardOutput();
    result.finished = process->exitStatus() == QProcess::NormalExit;
    result.exitCode = process->exitCode();
    co_return result;
}
} // namespace

QString TrailerDownloadService::youtubeWatchPrefix()
{
    return QStringLiteral("https://www.youtube.com/watch?v=");
}

QString TrailerDownloadService::youtubeDomain()
{
    return QStringLiteral("youtube.com");
}

QString TrailerDownloadService::youtubeShortDomain()
{
    return QStringLiteral("youtu.be");
}

// The length decides, not the content: "abcdefghijk" (11 characters) becomes the watch prefix plus
// that text, while "space film" (10, but with a blank) and "short" (5) are returned unchanged.
QString TrailerDownloadService::_normalizeUrl(const QString &input)
{
    const QString s = input.trimmed();
    // Empty text is returned as it is, so that downloadTrailer can stop before starting a run.
    if (s.isEmpty() || isHttp(s))
        return s;
    if (s.size() >= 10 && s.size() <= 15 && !s.contains(QLatin1Char(' ')))
        return youtubeWatchPrefix() + s;
    return s;
}

QStringList TrailerDownloadService::arguments(const QString &q)
{
    // -g prints the URLs instead of downloading. The format asks for H.264 video of at most 1080
    // lines plus AAC audio, which yields the two lines parseOutput expects. It names no
    // alternative, so a trailer without such formats makes yt-dlp exit with an error and the
    // result is none.
    return {QStringLiteral("--ignore-config"),
            QStringLiteral("--no-warnings"),
            QStringLiteral("--no-playlist"),
            QStringLiteral("-f"),
            QStringLiteral("bv*[vcodec^=avc1][height<=1080]+ba[acodec^=mp4a]"),
            QStringLiteral("-g"),
            QStringLiteral("--"),
            q};
}

QString TrailerDownloadService::workingFolder()
{
    const QString folder = QDir(KnownFolders::applicationSupport()).filePath(QStringLiteral("yt-dlp"));
    // mkpath also succeeds when the folder already exists. The exception is caught by both callers
    // in this class.
    if (!QDir().mkpath(folder))
        throw PlainException(QStringLiteral("yt-dlp folder cannot be made"));
    return folder;
}

std::optional<TrailerStream> TrailerDownloadService::parseOutput(const QString &standardOutput)
{
    // Splitting empty output still gives one empty string, which the loop below filters out.
    const QStringList lines = standardOutput.trimmed().split(QRegularExpression(QStringLiteral("\r?\n")));
    QStringList filled;
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            filled.append(line.trimmed());
    if (filled.isEmpty() || !isHttp(filled.first()))
        return std::nullopt;
    TrailerStream stream {filled.first(), std::nullopt};
    if (filled.size() > 1 && isHttp(filled.at(1)))
        stream.audioUrl = filled.at(1);
    return stream;
}

// Tries the cache, then the search path, then the executable's folder.
QCoro::Task<std::optional<QString>> TrailerDownloadService::_getYtDlpPath()
{
    if (g_cachedPath)
        co_return std::optional<QString>(g_cachedPath);
    const QString name = QStringLiteral("yt-dlp");
    try {
        if (const std::optional<QString> found = findOnSearchPath(name)) {
            const QStringList versionArguments(QStringLiteral("--version"));
            // If this throws, the search-path candidate is given up and the executable's folder is
            // tried.
            const QString folder = workingFolder();
            const RunResult probe = co_await run(*found, versionArguments, folder);
            // Another call may have filled the cache while this one was suspended in the probe;
            // its path is kept so that all callers use the same one.
            if (g_cachedPath)
                co_return std::optional<QString>(g_cachedPath);
            if (probe.finished && probe.exitCode == 0) {
                g_cachedPath = *found;
                co_return std::optional<QString>(g_cachedPath);
            }
        }
    } catch (...) {
        // Not found this way; the executable's folder comes next.
        logIgnoredFailure(lcCatalogue, "trailer: yt-dlp on the search path");
    }
    // Looking beside the executable throws nothing.
    const QString folder
        = g_executableFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_executableFolderOverride;
    const QFileInfo beside(QDir(folder).filePath(name));
    // An empty folder would make the path relative to the current folder, hence the check. A file
    // found here is accepted without a --version run.
    if (!folder.isEmpty() && beside.isFile()) {
        g_cachedPath = beside.absoluteFilePath();
        co_return std::optional<QString>(g_cachedPath);
    }
    co_return std::nullopt;
}

// The path is resolved before the input is looked at, so even a blank input can fill the cache.
QCoro::Task<std::optional<TrailerStream>> TrailerDownloadService::downloadTrailer(QString input)
{
    try {
        const std::optional<QString> path = co_await _getYtDlpPath();
        if (!path)
            co_return std::nullopt;
        const QString q = _normalizeUrl(input);
        if (q.isEmpty())
            co_return std::nullopt;
        const QStringList args = arguments(q);
        const QString folder = workingFolder();
        const RunResult result = co_await run(*path, args, folder);
        if (!result.finished || result.exitCode != 0)
            co_return std::nullopt;
        // The child's output is bytes in the system's local encoding, so it is decoded as such.
        co_return parseOutput(QString::fromLocal8Bit(result.standardOutput));
    } catch (...) {
        logIgnoredFailure(lcCatalogue, "trailer: asking yt-dlp for the stream");
        co_return std::nullopt;
    }
}

std::optional<QString> TrailerDownloadService::cachedYtDlpPath()
{
    return g_cachedPath;
}

// Leaves the folder override in place.
void TrailerDownloadService::resetCacheForTesting()
{
    g_cachedPath.reset();
}

// Does not clear the cache: a path found earlier still wins until resetCacheForTesting is called.
// The search path also keeps its precedence over this folder.
void TrailerDownloadService::setExecutableFolderForTesting(const QString &folder)
{
    g_executableFolderOverride = folder;
}
