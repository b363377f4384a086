/*
 * Appends timestamped entries to a text log by reading the whole file, adding one piece, trimming
 * the front and writing it back. The error variants only build a message and a level, then go
 * through log(), which resolves the folder first. The resolved path is process-wide state, kept
 * after the first successful lookup and not guarded by a lock.
 */
#include "services/core/crash_log_service.h"
#include "utils/log.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <chrono>

namespace {
std::optional<QString> g_path;
bool g_initialized = false;
} // namespace

QCoro::Task<void> CrashLogService::ensureInitialized()
{
    if (g_initialized)
        co_return;
    try {
        const QString folder = KnownFolders::applicationSupport();
        g_path = folder + QStringLiteral("/crash_log.txt");
        g_initialized = true;
    } catch (...) {
        // Left unset: the next entry tries again.
        logIgnoredFailure(lcCrashLog, "the crash log folder");
    }
}

QString CrashLogService::formatTime(const QDateTime &local, int micros)
{
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Zero-padded so the digits continue the milliseconds: 7 after ".120" gives ".120007".
    if (micros > 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QCoro::Task<void> CrashLogService::log(QString message, QString level)
{
    co_await ensureInitialized();
    if (!g_path)
        co_return;
    // Everything below is synchronous on the UI thread, so overlapping calls are written one after
    // the other, in call order.
    try {
        const qint64 micros = Clock::nowMicrosSinceEpoch();
        // The remainder goes to formatTime: 5120481 microseconds become 5120 ms and 481.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
        const QString entry = QStringLiteral("[%1] [%2] %3").arg(formatTime(local, int(micros % 1000)), level, message);

        QString content;
        QFile in(*g_path);
        if (in.exists()) {
            // Giving up here and after a read error matters because the file is rewritten whole:
            // going on with empty or partial content would replace the old log.
            if (!in.open(QIODevice::ReadOnly))
                co_return;
            const QByteArray bytes = in.readAll();
            if (in.error() != QFileDevice::NoError)
                co_return;
            // Stateless makes a sequence cut off at the end of the file count as an error too.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
            content = utf8(bytes);
            if (utf8.hasError())
                co_return; // not UTF-8: leave the file as it is
        }
        QStringList pieces;
        // Splitting an empty string would yield one empty piece, and a new log would start with a
        // blank line.
        if (!content.isEmpty())
            pieces = content.split(QLatin1Char('\n'));
        pieces.append(entry);
        // Drops the oldest pieces: with 2003, mid(3) keeps the last 2000.
        if (pieces.size() > kMaxLines)
            pieces = pieces.mid(pieces.size() - kMaxLines);

        QSaveFile out(*g_path);
        if (!out.open(QIODevice::WriteOnly))
            co_return;
        out.write((pieces.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        // After a failed write, commit() discards the temporary file and the old log stays.
        out.commit();
    } catch (...) {
        logIgnoredFailure(lcCrashLog, "a crash log entry");
    }
}

QCoro::Task<void> CrashLogService::logError(QString error, QString stackTrace)
{
    co_await log(error + QLatin1Char('\n') + stackTrace, QStringLiteral("ERROR"));
}

QCoro::Task<void> CrashLogService::logError(std::exception_ptr error, QString stackTrace)
{
    // The text selects the QString overload, so this does not call itself.
    co_await logError(errorText(error), std::move(stackTrace));
}

QCoro::Task<void> CrashLogService::logZavikError(QString details, std::optional<QString> stackTrace)
{
    co_await log(details + QLatin1Char('\n') + stackTrace.value_or(QString()), QStringLiteral("ZAVIK_ERROR"));
}

QString CrashLogService::path()
{
    return g_path.value_or(QString());
}

// The file itself stays; the next entry looks the folder up again.
void CrashLogService::resetForTesting()
{
    g_path.reset();
    g_initialized = false;
}
