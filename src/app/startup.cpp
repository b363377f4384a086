#include "app/startup.h"
#include "utils/log.h"

#include "app/application.h"
#include "app/splash_then_app.h"
#include "platform/video_surface_layer.h"
#include "services/core/cert_pinning.h"
#include "services/core/curl_multi.h"
#include "services/core/crash_log_service.h"
#include "utils/errors.h"
#include "toolkit/stack_trace.h"
#include "toolkit/task.h"
#include "toolkit/main_window.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QDBusConnection>
#include <QDebug>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QThreadPool>
#include <memory>

namespace {
Startup::FaultHook g_fault;

void point(const char *name)
{
    if (g_fault)
        g_fault(QString::fromLatin1(name));
}

// The top-level handler: log (awaited), then exit code 1. Only the first error ends the process;
// later ones arriving while it logs are logged too.
QCoro::Task<void> logAndExit(std::exception_ptr error, QString stack)
{
    static bool exiting = false;
    qCCritical(lcStartup).noquote() << "Uncaught error:" << errorText(error);
    co_await CrashLogService::logError(error, std::move(stack));
    if (exiting)
        co_return;
    exiting = true;
    // Queued, so that it also ends a process whose event loop has not started yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

void setupCrashLogging()
{
    Toolkit::setErrorHook([](const QString &details, const QString &stack) {
        spawn(CrashLogService::logZavikError(details, stack.isEmpty() ? std::nullopt : std::optional(stack)));
        Toolkit::presentError(details);
    });
    Application::setDispatchErrorHook(
        [](std::exception_ptr error, const QString &stack) { spawn(CrashLogService::logError(error, stack)); });
}

// Qt's accessibility bridge connects to the session bus when the first view enters the window, and
// the UI thread waits for that connection (about 10 ms here, far more where a bus must be launched
// first). Connected on the thread pool while the window is made, the bus is there when it asks.
void connectSessionBusEarly()
{
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
}

class Sequence {
public:
    QCoro::Task<void> run()
    {
        // 2. The toolkit: QML types, locale, built-in channels; the window it draws into.
        Toolkit::ensureInitialized();
        Toolkit::prepareEngine(_engine);
        _window = std::make_unique<MainWindow>();

        // 3. The shared HTTPS client.
        co_await CertPinning::init();
        CurlMulti::prepareTrust();
        point("cert");

        // 4.
        setupCrashLogging();

        // 5. The native-view embedding component.
        co_await ZavikNativeView::ensureInitialized();
        point("native_view");

        // 6.
        _windowManager.attach(_window.get());
        WindowManager::setInstance(&_windowManager);
        co_await _windowManager.ensureInitialized();
        point("window_manager");

        // 7. Not awaited; its failures still reach the top-level handler through spawn.
        spawn(prepareWindow(&_windowManager));

        // 8. The system overlay style (status bar) has no desktop counterpart.

        // 9. The splash; it shows the window.
        _window->setRootView(new SplashView(&_engine));
        point("mounted");
    }

private:
    static QCoro::Task<void> prepareWindow(WindowManager *wm)
    {
        WindowOptions options;
        options.titleBarStyle = TitleBarStyle::Normal;
        options.windowButtonVisibility = true;
        options.size = QSize(1280, 720);
        options.center = true;
        options.backgroundColor = QColor(0xFF0F0F23);
        options.skipTaskbar = false;
        co_await wm->waitUntilReadyToShow(options, [wm]() -> QCoro::Task<void> {
            co_await wm->setTitle(QStringLiteral("Tesmora"));
            co_await wm->setMinimumSize(QSize(800, 600));
            co_await wm->setTitleBarStyle(TitleBarStyle::Normal, true);
            point("window_prepare");
        });
    }

    // Destroyed in reverse: the window and its views, the window manager, then the engine.
    QQmlEngine _engine;
    QtWindowManager _windowManager;
    std::unique_ptr<MainWindow> _window;
};
} // namespace

void Startup::setFaultHook(FaultHook hook)
{
    g_fault = std::move(hook);
}

int Startup::run(QGuiApplication &app)
{
    // 1. The guarded scope: every error escaping the sequence or a task spawned under it.
    TaskErrors::setTopLevelHandler([](std::exception_ptr error) { spawn(logAndExit(error, StackTrace::of(error))); });
    // Both write the environment (the controls' style, the render loop): before the first thread of
    // our own, whose session bus reads it.
    Toolkit::registerQmlTypes();
    // The scene graph's backend (and with it the video's render path) is fixed before the first window.
    VideoSurfaceLayer::prepareGraphics();
    connectSessionBusEarly();
    int code = 0;
    {
        Sequence sequence;
        spawn(sequence.run());
        code = app.exec();
        WindowManager::setInstance(nullptr);
    }
    return code;
}
