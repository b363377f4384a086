/*
 * Runs the password reset in two passes of one button: submit() starts the coroutine for the
 * current step, and both coroutines go through _runStep(), which validates, raises the loading
 * state and waits for the service. A sent code moves the page to step 1; an accepted reset shows a
 * snack bar and closes the page. After the wait, the members may be touched only when _runStep()
 * returned true.
 */
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/auth_pages.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"

ForgotPasswordScreenState::ForgotPasswordScreenState(QObject *parent) : QObject(parent)
{}

void ForgotPasswordScreenState::setEmail(const QString &v)
{
    // The address is frozen once a code was requested, so resetPassword() sends the same address
    // the code went to, not one edited in between.
    if (_step != 0 || _loading)
        return;
    _email = v;
    emit changed();
}

void ForgotPasswordScreenState::setCode(const QString &v)
{
    _code = v.left(kCodeLength);
    emit changed();
}

QString ForgotPasswordScreenState::introText() const
{
    return _step == 0 ? QStringLiteral("Hesabınızın e-posta adresini girin; size sıfırlama kodu gönderilir.")
                      : QStringLiteral("E-postadaki 6 haneli kodu ve yeni şifrenizi girin.");
}

QString ForgotPasswordScreenState::buttonText() const
{
    return _step == 0 ? QStringLiteral("Kod gönder") : QStringLiteral("Şifreyi güncelle");
}

bool ForgotPasswordScreenState::validate()
{
    const QString email = _email.trimmed();
    if (email.isEmpty())
        _emailError = QStringLiteral("E-posta gerekli");
    else if (!_email.contains(QLatin1Char('@')))
        _emailError = QStringLiteral("Geçerli bir e-posta girin");
    else
        _emailError.clear();
    _codeError.clear();
    _newPasswordError.clear();
    _repeatPasswordError.clear();
    // Step 0 checks only the address. The code is measured after trimming: a space followed by
    // 12345 fills six places but leaves five characters, so it is refused.
    if (_step == 1) {
        if (_code.trimmed().size() != kCodeLength)
            _codeError = QStringLiteral("6 haneli kodu girin");
        if (_newPassword.size() < 6)
            _newPasswordError = QStringLiteral("En az 6 karakter");
        if (_repeatPassword != _newPassword)
            _repeatPasswordError = QStringLiteral("Şifreler eşleşmiyor");
    }
    emit changed();
    return _emailError.isEmpty() && _codeError.isEmpty() && _newPasswordError.isEmpty()
           && _repeatPasswordError.isEmpty();
}

void ForgotPasswordScreenState::submit()
{
    spawn(_step == 0 ? sendCode() : resetPassword());
}

void ForgotPasswordScreenState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

void ForgotPasswordScreenState::fail(const QString &text)
{
    const QString shown = withoutFirstException(text);
    // Loading is dropped together with the message, so the button can be used for another try; the
    // same text goes to the page and to the snack bar.
    _loading = false;
    _message = shown;
    _messageIsError = true;
    emit changed();
    SnackBar bar;
    bar.text = shown;
    bar.background = QColor(0xFFC62828);
    bar.durationMs = 10000;
    bar.floating = true;
    bar.maxLines = 5;
    AuthPages::showSnackBar(this, std::move(bar));
}

QCoro::Task<bool> ForgotPasswordScreenState::_runStep(std::function<QCoro::Task<void>()> request)
{
    // Loading is raised before any wait, so a second press finds the button disabled.
    if (_loading || !validate())
        co_return false;
    _loading = true;
    _message.reset();
    _messageIsError = false;
    emit changed();
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    try {
        co_await request();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // A failure is shown only while the page is alive and on screen; fail() writes members, so
        // it must not run on a deleted page.
        if (self && shown)
            fail(text);
        co_return false;
    }
    // Loading stays raised on success: the caller lowers it or closes the page.
    co_return self &&shown;
}

QCoro::Task<void> ForgotPasswordScreenState::sendCode()
{
    const bool sent = co_await _runStep([this] { return _authService.requestPasswordReset(_email.trimmed()); });
    if (!sent)
        co_return;
    _step = 1;
    _loading = false;
    _message = QStringLiteral("E-postanıza gelen 6 haneli kodu girin.");
    _messageIsError = false;
    emit changed();
}

QCoro::Task<void> ForgotPasswordScreenState::resetPassword()
{
    const bool reset = co_await _runStep(
        [this] { return _authService.resetPasswordWithCode(_email.trimmed(), _code.trimmed(), _newPassword); });
    if (!reset)
        co_return;
    // Shown on the app-wide host, so it stays over the login page after this page closes.
    AuthPages::showSnackBar(this, QStringLiteral("Şifreniz güncellendi. Giriş yapabilirsiniz."), AuthPages::kGreen,
                            4000);
    close();
}
