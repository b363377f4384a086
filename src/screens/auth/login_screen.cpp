/*
 * Keeps the sign-in form and takes the user from it to the home page. start() fills the fields
 * from the remembered credentials; submit() runs login(), which validates, signs in through the
 * AuthProvider, stores or clears the remembered pair and then replaces the page. The loading flag
 * and the error are not copied here: they are read from the provider, whose changed signal is
 * passed on. Both coroutines check after waiting that the page is still there before they touch
 * it.
 */
#include "screens/auth/login_screen.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "screens/auth/auth_pages.h"
#include "screens/routes.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "utils/log.h"

#include <QRegularExpression>
#include <algorithm>

LoginScreenState::LoginScreenState(QObject *parent) : QObject(parent)
{
    _auth = AppStates::auth();
    connect(_auth, &AuthProvider::changed, this, &LoginScreenState::authChanged);
}

void LoginScreenState::setEmail(const QString &v)
{
    if (v == _email)
        return;
    _email = v;
    emit fieldsChanged();
}

void LoginScreenState::setPassword(const QString &v)
{
    if (v == _password)
        return;
    _password = v;
    emit fieldsChanged();
}

bool LoginScreenState::isLoading() const
{
    return _auth->isLoading();
}

QVariant LoginScreenState::error() const
{
    // No error becomes a null value rather than an invalid one, which QML would see as undefined.
    return _auth->error() ? QVariant(*_auth->error()) : QVariant::fromValue(nullptr);
}

QString LoginScreenState::validateEmail(const QString &email)
{
    // The hyphen is escaped so that PCRE accepts the class; \w stays ASCII-only (no Unicode
    // properties), so "ç" is not a letter here.
    static const QRegularExpression pattern(QStringLiteral(R"(^[\w\-\.]+@([\w\-]+\.)+[\w\-]{2,4}$)"));
    if (email.isEmpty())
        return QStringLiteral("E-posta gerekli");
    if (!pattern.match(email).hasMatch())
        return QStringLiteral("Geçerli bir e-posta adresi girin");
    return {};
}

QVariantMap LoginScreenState::layoutFor(double width, double height)
{
    // Either side can make the window compact: 1000 by 600 does so by its height, giving margin 16
    // and 1000 - 32 = 968, clamped to 400. A width of 300 leaves 268, raised to 280.
    const bool compact = width < 900 || height < 650;
    const double margin = compact ? 16 : 24;
    const double column = std::clamp(width - 2 * margin, 280.0, 400.0);
    return {{QStringLiteral("compact"), compact},
            {QStringLiteral("margin"), margin},
            {QStringLiteral("columnWidth"), column},
            {QStringLiteral("logoWidth"), compact ? 140 : 180},
            {QStringLiteral("iconSize"), compact ? 40 : 48},
            {QStringLiteral("scrolls"), compact}};
}

bool LoginScreenState::validate()
{
    // Both fields are checked before returning, so both messages can show at once.
    _emailError = validateEmail(_email);
    _passwordError = _password.isEmpty() ? QStringLiteral("Şifre gerekli") : QString();
    emit validated();
    return _emailError.isEmpty() && _passwordError.isEmpty();
}

void LoginScreenState::start()
{
    // A repeated call must not load the credentials over what the user has typed since, nor show
    // the message again.
    if (_started)
        return;
    _started = true;
    spawn(loadRememberedCredentials());
    if (_message) {
        SnackBar bar;
        bar.text = *_message;
        bar.background = AuthPages::kDarkRed;
        bar.durationMs = 6000;
        bar.icon = QStringLiteral("warning");
        bar.weight = 600;
        bar.floating = true;
        AuthPages::showSnackBar(this, std::move(bar));
    }
}

void LoginScreenState::togglePasswordHidden()
{
    _passwordHidden = !_passwordHidden;
    emit fieldsChanged();
}

void LoginScreenState::toggleRememberMe()
{
    _rememberMe = !_rememberMe;
    emit fieldsChanged();
}

void LoginScreenState::submitEmail()
{
    emit focusPasswordRequested();
}

void LoginScreenState::submit()
{
    spawn(login());
}

void LoginScreenState::openRegister()
{
    if (auto *nav = Navigator::of(this))
        nav->push(Routes::registration());
}

void LoginScreenState::openForgotPassword()
{
    if (auto *nav = Navigator::of(this))
        nav->push(Routes::forgotPassword());
}

QCoro::Task<void> LoginScreenState::login()
{
    if (!validate())
        co_return;
    // One sign-in at a time: a second Enter while one runs would send a second request.
    if (_signingIn)
        co_return;
    _signingIn = true;
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    AuthProvider *auth = _auth;
    // Copies of what was submitted: the fields can be edited during the wait, and the pair that is
    // remembered must be the pair that signed in.
    const QString email = _email.trimmed();
    const QString password = _password;
    try {
        const bool ok = co_await auth->login(email, password);
        // Lowered before the shown check, so a page that is alive but not shown can sign in again
        // later.
        if (self)
            _signingIn = false;
        if (!ok || !self || !shown)
            co_return;
        // Read after the sign-in, so a toggle during the wait counts. With it off, a pair
        // remembered earlier is cleared.
        if (_rememberMe)
            co_await auth->saveRememberedCredentials(email, password);
        else
            co_await auth->clearRememberedCredentials();
        if (!self || !shown)
            co_return;
        if (auto *nav = Navigator::of(this))
            nav->pushReplacement(Routes::home());
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self) {
            _signingIn = false;
            if (shown)
                AuthPages::showSnackBar(this, QStringLiteral("Giriş hatası: ") + text, AuthPages::kRed, 4000);
        }
    }
}

QCoro::Task<void> LoginScreenState::loadRememberedCredentials()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    std::optional<RememberedCredentials> remembered;
    try {
        remembered = co_await _auth->getRememberedCredentials();
    } catch (...) {
        // A broken key store must not end the program: the form stays empty.
        qCWarning(lcAccounts).noquote() << "remembered credentials could not be read:"
                                        << errorText(std::current_exception());
        co_return;
    }
    if (!self || !shown || !remembered)
        co_return;
    // The members are set directly so that one signal covers the three of them.
    _email = remembered->email;
    _password = remembered->password;
    _rememberMe = true;
    emit fieldsChanged();
}

QUrl LoginScreenState::logoSource()
{
    return AuthPages::logoSource();
}
