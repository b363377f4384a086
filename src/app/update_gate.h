#pragma once
#include "services/core/update_service.h"
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

#include "screens/update_required_screen.h"

// The update gate's state: runs the forced update check once, when it is created, and then tells
// the view whether to build the application root or the blocking update page.
class UpdateGateState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool updateRequired READ updateRequired NOTIFY changed)
    Q_PROPERTY(UpdateRequiredScreenState *updateScreen READ updateScreen NOTIFY changed)
    // Which of the three the view builds: the spinner, the application root or the update page.
    Q_PROPERTY(bool showSpinner READ checking NOTIFY changed)
    Q_PROPERTY(bool showApp READ showApp NOTIFY changed)
    Q_PROPERTY(bool showUpdateScreen READ showUpdateScreen NOTIFY changed)

public:
    explicit UpdateGateState(QObject *parent = nullptr);

    bool checking() const { return _checking; }
    bool updateRequired() const { return _result && _result->updateRequired; }
    bool showApp() const { return !_checking && !updateRequired(); }
    bool showUpdateScreen() const { return !_checking && updateRequired() && _updateScreen; }
    UpdateRequiredScreenState *updateScreen() const { return _updateScreen; }
    const std::optional<UpdateCheckResult> &result() const { return _result; }

signals:
    void changed();

private:
    QCoro::Task<void> _check();
    bool _checking = true;
    std::optional<UpdateCheckResult> _result;
    QPointer<UpdateRequiredScreenState> _updateScreen;
};
