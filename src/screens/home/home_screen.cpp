#include "screens/home/home_screen.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "screens/routes.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"

HomeScreenState::HomeScreenState(QObject *parent) : QObject(parent)
{
    _auth = AppStates::auth();
    connect(_auth, &AuthProvider::changed, this, &HomeScreenState::changed);
}

QString HomeScreenState::username() const
{
    return _auth->user() ? _auth->user()->username : QString();
}

QString HomeScreenState::email() const
{
    return _auth->user() ? _auth->user()->email : QString();
}

void HomeScreenState::logout()
{
    spawn(_logout());
}

QCoro::Task<void> HomeScreenState::_logout()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    co_await _auth->logout();
    if (!self || !shown)
        co_return;
    if (auto *nav = Navigator::of(this))
        nav->pushAndRemoveUntil(Routes::login(), &Navigator::removeAll);
}
