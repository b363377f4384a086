#include "app/auth_gate.h"
#include "screens/routes.h"
#include "app/login_with_shader_warmup.h"
#include "screens/auth/auth_pages.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"

AuthGateState::AuthGateState(QObject *parent) : QObject(parent)
{
    spawn(_checkSession());
}

QCoro::Task<void> AuthGateState::_checkSession()
{
    auto self = mounted(this);
    bool authenticated = false;
    try {
        const auto user = co_await _authService.getCurrentUser();
        authenticated = user && !user->isGuest;
    } catch (...) {
        authenticated = false; // nothing is reported: the login page follows
    }
    if (!self)
        co_return;
    _loading = false;
    _authenticated = authenticated;
    emit changed();
    // On a later turn: the check may finish while the gate's page is still being made, before it
    // is on its navigator.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (auto *nav = Navigator::of(this))
                nav->pushReplacement(_authenticated ? Routes::home() : AppRoutes::loginWithShaderWarmup());
        },
        Qt::QueuedConnection);
}
