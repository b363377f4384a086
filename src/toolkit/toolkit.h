#pragma once
#include <QString>
#include <functional>

class QQmlEngine;

// The view toolkit's own set-up and its error hook.
//
// Loading a QML file of the module (in main and in screen tests, offscreen):
//   Toolkit::registerQmlTypes();                 // once per process (test_main does it)
//   QQmlEngine engine;
//   Toolkit::prepareEngine(engine);              // import path qrc:/, warnings -> error hook
//   QQmlComponent c(&engine, QUrl("qrc:/Tesmora/screens/auth/LoginScreen.qml"));
//   std::unique_ptr<QObject> root(c.create());   // check c.errors() when null
// Files under src/ live at qrc:/Tesmora/<path relative to src>; they `import Tesmora` to reach the
// C++ types (AppTheme, Navigator, screen state classes).
namespace Toolkit {
// Registers the QML types of the Tesmora module. The module is linked statically, so nothing
// else pulls its registration in; idempotent.
void registerQmlTypes();

// Binds the toolkit to the platform: QML types, the en_US locale, the built-in platform channels
// ("window_controls"). Call once before the first platform-channel call.
void ensureInitialized();

// Adds the module's import path and routes the engine's warnings to the error hook.
void prepareEngine(QQmlEngine &engine);

// The toolkit's error hook: errors that the views raise while they are built, laid out or drawn
// (QML warnings and errors, pages that cannot be created). Without a hook they go to the console.
using ErrorHook = std::function<void(const QString &details, const QString &stack)>;
void setErrorHook(ErrorHook hook);
void reportError(const QString &details, const QString &stack = {});
// The default presentation: prints the details to the console.
void presentError(const QString &details);
} // namespace Toolkit
