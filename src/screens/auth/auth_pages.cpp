#include "screens/auth/auth_pages.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/devices_screen.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"

#include <QFile>

namespace AuthPages {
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

QUrl logoSource()
{
    static const QString resource = QStringLiteral(":/Tesmora/assets/images/logo.png");
    return QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl();
}

QString withoutFirstException(QString text)
{
    static const QString marker = QStringLiteral("Exception: ");
    const qsizetype at = text.indexOf(marker);
    if (at >= 0)
        text.remove(at, marker.size());
    return text;
}

bool showSnackBar(const QObject *from, const QString &text, const QColor &background, int durationMs)
{
    auto *host = SnackBarHost::of(from);
    if (!host)
        return false;
    host->showText(text, background, durationMs);
    return true;
}

bool showSnackBar(const QObject *from, SnackBar bar)
{
    auto *host = SnackBarHost::of(from);
    if (!host)
        return false;
    host->show(std::move(bar));
    return true;
}
} // namespace AuthPages
