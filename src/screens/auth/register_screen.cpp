/*
 * Creates an account from the registration form: submit() starts registerAccount(), which
 * validates, calls the AuthProvider and on success opens the home page with the earlier pages
 * removed. Failures arrive in two ways, as a false result or as an exception, and both end as a
 * red snack bar if the page is still shown.
 */
#include "screens/auth/register_screen.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "screens/auth/auth_pages.h"
#include "screens/routes.h"
#include "screens/auth/login_screen.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"

RegisterScreenState::RegisterScreenState(QObject *parent) : QObject(parent)
{
    _auth = AppStates::auth();
    connect(_auth, &AuthProvider::changed, this, &RegisterScreenState::authChanged);
}

bool RegisterScreenState::isLoading() const
{
    return _auth->isLoading();
}

bool RegisterScreenState::validate()
{
    _emailError = LoginScreenState::validateEmail(_email);
    // An empty password and a short one get different texts: abcde has five characters and gets
    // the length message. The confirmation is checked on its own, so both fields can show an
    // error.
    if (_password.isEmpty())
        _passwordError = QStringLiteral("Şifre gerekli");
    else if (_password.size() < 6)
        _passwordError = QStringLiteral("Şifre en az 6 karakter olmalı");
    else
        _passwordError.clear();
    if (_confirmation.isEmpty())
        _confirmationError = QStringLiteral("Şifre tekrarı gerekli");
    else if (_confirmation != _password)
        _confirmationError = QStringLiteral("Şifreler eşleşmiyor");
    else
        _confirmationError.clear();
    emit validated();
    return _emailError.isEmpty() && _passwordError.isEmpty() && _confirmationError.isEmpty();
}

void RegisterScreenState::submit()
{
    spawn(registerAccount());
}

void RegisterScreenState::openLogin()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

QCoro::Task<void> RegisterScreenState::registerAccount()
{
    if (!validate())
        co_return;
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    AuthProvider *auth = _auth;
    const QString email = _email.trimmed();
    try {
        // The address fills both of the first two arguments; the form asks for no separate name.
        const bool ok = co_await auth->registerUser(email, email, _password);
        if (!self || !shown)
            co_return;
        if (ok) {
            if (auto *nav = Navigator::of(this))
                nav->pushAndRemoveUntil(Routes::home(), &Navigator::removeAll);
            co_return;
        }
        // A false result carries no text itself, so the provider's error is used, or the general
        // sentence when it has none.
        const QString text = auth->error().value_or(QStringLiteral("Kayıt sırasında bir hata oluştu."));
        AuthPages::showSnackBar(this, withoutFirstException(text), AuthPages::kRed, 4000);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self && shown)
            AuthPages::showSnackBar(this, withoutFirstException(text), AuthPages::kRed, 4000);
    }
}

QUrl RegisterScreenState::logoSource()
{
    return AuthPages::logoSource();
}
