#pragma once
#include <QLoggingCategory>

// One logging category per area of the program. Information, warnings and errors are on; debug
// lines are off unless asked for (QT_LOGGING_RULES="tesmora.player.debug=true", "tesmora.*.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcStartup)    // tesmora.startup: start-up, top-level error handling
Q_DECLARE_LOGGING_CATEGORY(lcToolkit)    // tesmora.toolkit: tasks, preferences, QML engine errors
Q_DECLARE_LOGGING_CATEGORY(lcTransport)  // tesmora.transport: the backend's HTTPS client and API
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)   // tesmora.accounts: sign-in, sessions, remembered credentials
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)     // tesmora.update: the update check and its page
Q_DECLARE_LOGGING_CATEGORY(lcCrashLog)   // tesmora.crashlog
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)  // tesmora.catalogue: lists, TMDB, watch history, watchlist
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)     // tesmora.player: libmpv and the native video bridge
Q_DECLARE_LOGGING_CATEGORY(lcNativeView) // tesmora.nativeview: the embedding component
Q_DECLARE_LOGGING_CATEGORY(lcCast)       // tesmora.cast: device discovery and the cast sender
Q_DECLARE_LOGGING_CATEGORY(lcDownloads)  // tesmora.downloads: the download engine and its records
Q_DECLARE_LOGGING_CATEGORY(lcScreens)    // tesmora.screens: page states (window calls, links)

// For a failure that is given up on purpose: call it inside the catch block; it logs, at debug
// level under `category`, what was given up (`what`) and the error's text.
using LogCategory = const QLoggingCategory &(*)();
void logIgnoredFailure(LogCategory category, const char *what);
