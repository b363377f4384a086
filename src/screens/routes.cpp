#include "screens/routes.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/devices_screen.h"
#include "toolkit/navigator.h"

namespace Routes {
namespace {
QUrl page(const char *path)
{
    return QUrl(QStringLiteral("qrc:/Tesmora/screens/") + QString::fromLatin1(path));
}
} // namespace

Route *login(std::optional<QString> message)
{
    auto *state = new LoginScreenState;
    if (message)
        state->setMessage(*message);
    return Route::page(page("auth/LoginScreen.qml"), state, {}, QStringLiteral("login"));
}

Route *registration()
{
    return Route::page(page("auth/RegisterScreen.qml"), new RegisterScreenState, {}, QStringLiteral("register"));
}

Route *forgotPassword()
{
    return Route::page(page("auth/ForgotPasswordScreen.qml"), new ForgotPasswordScreenState, {},
                       QStringLiteral("forgotPassword"));
}

Route *home()
{
    return Route::page(page("home/HomeScreen.qml"), new HomeScreenState, {}, QStringLiteral("home"));
}

Route *devices()
{
    return Route::page(page("settings/DevicesScreen.qml"), new DevicesScreenState, {}, QStringLiteral("devices"));
}
} // namespace Routes
