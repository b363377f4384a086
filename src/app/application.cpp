/*
 * Wraps Qt's event delivery in a catch-all that passes an escaped exception first to one
 * process-wide hook and then to the log.
 */
#include "app/application.h"
#include "utils/log.h"

#include "config/app_config.h"

#include "utils/errors.h"
#include "toolkit/stack_trace.h"

#include <QDebug>

namespace {
Application::DispatchErrorHook g_hook;
}

Application::Application(int &argc, char **argv) : QGuiApplication(argc, argv)
{}

void Application::setIdentity()
{
    setApplicationName(QStringLiteral("tesmora"));
    setOrganizationName(QStringLiteral("tesmora"));
    setApplicationVersion(AppConfig::applicationVersion());
}

void Application::setDispatchErrorHook(DispatchErrorHook hook)
{
    // Replaces the earlier hook; an empty function turns it off and leaves only the log line.
    g_hook = std::move(hook);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        // Captured before the hook runs, so the warning below still describes the handler's error
        // even if the hook throws another.
        const auto error = std::current_exception();
        const QString stack = StackTrace::of(error);
        if (g_hook) {
            try {
                g_hook(error, stack);
            } catch (...) {
                logIgnoredFailure(lcStartup, "the dispatch error hook");
            }
        }
        qCWarning(lcStartup).noquote() << "Unhandled error in an event handler:" << errorText(error);
        return false;
    }
}
