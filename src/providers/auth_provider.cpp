#include "providers/auth_provider.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"

AuthProvider::AuthProvider(QObject *parent) : QObject(parent)
{
    spawn(_checkCurrentUser());
}

QVariant AuthProvider::userValue() const
{
    // JS null (an empty QVariant would reach QML as undefined).
    return _user ? QVariant::fromValue(*_user) : QVariant::fromValue(nullptr);
}

QVariant AuthProvider::errorValue() const
{
    return _error ? QVariant(*_error) : QVariant::fromValue(nullptr);
}

void AuthProvider::_setLoading(bool loading)
{
    _isLoading = loading;
    emit changed();
}

void AuthProvider::_setError(QString error)
{
    _error = std::move(error);
    emit changed();
}

void AuthProvider::_clearError()
{
    _error.reset();
}

QCoro::Task<void> AuthProvider::_checkCurrentUser()
{
    auto alive = mounted(this);
    _setLoading(true);
    // The store may answer at once; the end of the load still comes after the constructor has
    // returned, so whoever made this object sees it.
    co_await Clock::delay(std::chrono::milliseconds(0));
    if (!alive)
        co_return;
    std::optional<QString> failure;
    std::optional<User> found;
    try {
        found = co_await _authService.getCurrentUser();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!alive)
        co_return;
    if (failure)
        _setError(*failure);
    else
        _user = std::move(found);
    _setLoading(false);
}

// Plain functions handing over _signIn's task: no temporary has to live across a suspension.
QCoro::Task<bool> AuthProvider::login(QString email, QString password)
{
    return _signIn([this, email, password] { return _authService.login(email, password); });
}

QCoro::Task<bool> AuthProvider::registerUser(QString name, QString email, QString password)
{
    return _signIn([this, name, email, password] { return _authService.registerUser(name, email, password); });
}

QCoro::Task<bool> AuthProvider::_signIn(std::function<QCoro::Task<User>()> request)
{
    auto alive = mounted(this);
    // Cleared before the notification: QML bindings read the state at the signal itself, so the
    // old error disappears in the same update that shows the loading state.
    _clearError();
    _setLoading(true);
    std::optional<QString> failure;
    std::optional<User> signedIn;
    try {
        signedIn = co_await request();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!alive)
        co_return false;
    if (failure) {
        _setError(*failure);
        _setLoading(false);
        co_return false;
    }
    _user = std::move(signedIn);
    _setLoading(false);
    co_return true;
}

QCoro::Task<void> AuthProvider::logout()
{
    auto alive = mounted(this);
    _setLoading(true);
    std::optional<QString> failure;
    try {
        co_await _authService.logout();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!alive)
        co_return;
    if (failure)
        _setError(*failure);
    else
        _user.reset();
    _setLoading(false);
}

QCoro::Task<std::optional<RememberedCredentials>> AuthProvider::getRememberedCredentials()
{
    co_return co_await _authService.getRememberedCredentials();
}

QCoro::Task<void> AuthProvider::saveRememberedCredentials(QString email, QString password)
{
    co_await _authService.saveRememberedCredentials(email, password);
}

QCoro::Task<void> AuthProvider::clearRememberedCredentials()
{
    co_await _authService.clearRememberedCredentials();
}
