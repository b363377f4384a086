#include "utils/log.h"

#include "utils/errors.h"

Q_LOGGING_CATEGORY(lcStartup, "tesmora.startup")
Q_LOGGING_CATEGORY(lcToolkit, "tesmora.toolkit")
Q_LOGGING_CATEGORY(lcTransport, "tesmora.transport")
Q_LOGGING_CATEGORY(lcAccounts, "tesmora.accounts")
Q_LOGGING_CATEGORY(lcUpdate, "tesmora.update")
Q_LOGGING_CATEGORY(lcCrashLog, "tesmora.crashlog")
Q_LOGGING_CATEGORY(lcCatalogue, "tesmora.catalogue")
Q_LOGGING_CATEGORY(lcPlayer, "tesmora.player")
Q_LOGGING_CATEGORY(lcNativeView, "tesmora.nativeview")
Q_LOGGING_CATEGORY(lcCast, "tesmora.cast")
Q_LOGGING_CATEGORY(lcDownloads, "tesmora.downloads")
Q_LOGGING_CATEGORY(lcScreens, "tesmora.screens")

void logIgnoredFailure(LogCategory category, const char *what)
{
    const auto error = std::current_exception();
    qCDebug(category).noquote() << what << "(ignored):" << (error ? errorText(error) : QStringLiteral("no error"));
}
