/*
 * Builds the login page's wrapper and its route: construction starts the warm-up timer, while
 * start() separately shows the message, which therefore has to be set first.
 */
#include "app/login_with_shader_warmup.h"
#include "utils/clock.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"

#include <QPointer>

LoginWithShaderWarmupState::LoginWithShaderWarmupState(QObject *parent)
    : QObject(parent), _login(new LoginScreenState(this))
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _warmedUp = true;
        emit changed();
    });
    Clock::start(_timer, std::chrono::milliseconds(kWarmupMs));
}

void LoginWithShaderWarmupState::setMessage(const QString &m)
{
    // Empty text counts as no message, so start() shows no blank snack bar.
    if (m.isEmpty())
        _message.reset();
    else
        _message = m;
    emit changed();
}

void LoginWithShaderWarmupState::start()
{
    if (_started)
        return;
    // Set before the checks below, so a call that finds no message or no host also uses up the
    // single attempt.
    _started = true;
    if (!_message)
        return;
    if (auto *host = SnackBarHost::of(this))
        host->showText(*_message, QColor(0xFFD32F2F), 5000);
}

Route *AppRoutes::loginWithShaderWarmup(std::optional<QString> message)
{
    auto *state = new LoginWithShaderWarmupState;
    if (message)
        state->setMessage(*message);
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/app/LoginWithShaderWarmup.qml")), state, {},
                       QStringLiteral("loginWithShaderWarmup"));
}
