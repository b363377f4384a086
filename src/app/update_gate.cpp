/*
 * Runs the update check as a coroutine from construction and publishes its outcome through one
 * signal.
 */
#include "app/update_gate.h"
#include "screens/update_required_screen.h"
#include "toolkit/task.h"

UpdateGateState::UpdateGateState(QObject *parent) : QObject(parent)
{
    spawn(_check());
}

QCoro::Task<void> UpdateGateState::_check()
{
    auto self = mounted(this);
    UpdateCheckResult result = co_await UpdateService::checkForUpdate();
    // Liveness is tested first because no member may be read once this object is destroyed.
    if (!self || !_checking)
        co_return;
    if (result.updateRequired)
        _updateScreen = new UpdateRequiredScreenState(result, this);
    _result = std::move(result);
    _checking = false;
    emit changed();
}
