#pragma once
#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

// The process-wide crash log: <application support>/crash_log.txt, UTF-8 lines ending in "\n",
// at most 2000 lines. Each entry is "[<local time>] [<LEVEL>] <message>". Nothing here ever fails
// outward: a missing folder, an unreadable file or a failed write only loses that entry.
// The whole file is rewritten per entry, through a temporary file renamed over the old one, so
// a crash while writing leaves the previous log intact.
class CrashLogService {
public:
    static constexpr int kMaxLines = 2000;

    static QCoro::Task<void> log(QString message, QString level);
    // The error's text, "\n", the stack trace; level "ERROR".
    static QCoro::Task<void> logError(QString error, QString stackTrace);
    static QCoro::Task<void> logError(std::exception_ptr error, QString stackTrace);
    // The view toolkit's error details, "\n", the stack trace (empty when absent); level "ZAVIK_ERROR".
    static QCoro::Task<void> logZavikError(QString details, std::optional<QString> stackTrace = {});

    // "2025-03-07T21:04:09.120", or "2025-03-07T21:04:09.120481" when the microseconds are not 0.
    static QString formatTime(const QDateTime &local, int microsWithinMilli);

    static QString path(); // empty until the first entry found the folder
    static void resetForTesting();

private:
    static QCoro::Task<void> ensureInitialized();
};
