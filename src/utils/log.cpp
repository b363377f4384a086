/*
 * Defines the logging categories, each with information as its lowest default level, and a helper
 * that records an exception its caller has chosen to drop. The helper takes the category's
 * function, not its object, because qCDebug calls that function itself.
 */
#include "utils/log.h"

#include "utils/errors.h"

// Debug lines (the native-window bridge's trace, ignored failures) are off unless asked for, e.g.
// QT_LOGGING_RULES="tesmora.player.debug=true"; information, warnings and errors are shown.

Q_LOGGING_CATEGORY(lcStartup, "tesmora.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(lcToolkit, "tesmora.toolkit", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransport, "tesmora.transport", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccounts, "tesmora.accounts", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "tesmora.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCrashLog, "tesmora.crashlog", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCatalogue, "tesmora.catalogue", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayer, "tesmora.player", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNativeView, "tesmora.nativeview", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCast, "tesmora.cast", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDownloads, "tesmora.downloads", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "tesmora.screens", QtInfoMsg)

void logIgnoredFailure(LogCategory category, const char *what)
{
    // Null when called outside a catch block; the line then says "no error".
    const auto error = std::current_exception();
    // With debug off for the category, qCDebug skips the whole stream expression, so errorText is
    // not run.
    qCDebug(category).noquote() << what << "(ignored):" << (error ? errorText(error) : QStringLiteral("no error"));
}
