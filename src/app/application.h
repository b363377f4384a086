#pragma once
#include <QGuiApplication>
#include <functional>

// The application object. Its notify() is the event dispatcher's error hook: an exception that
// escapes an event handler is handed to the hook (the crash log), reported on the console, and
// the event counts as not handled; the process goes on.
class Application : public QGuiApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // Name, organisation (they choose the data and settings folders) and version (the build's
    // project version, read by the update check). Called before the application object exists.
    static void setIdentity();

    using DispatchErrorHook = std::function<void(std::exception_ptr error, const QString &stack)>;
    static void setDispatchErrorHook(DispatchErrorHook hook);

    bool notify(QObject *receiver, QEvent *event) override;
};
