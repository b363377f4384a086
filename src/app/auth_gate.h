#pragma once
#include "services/core/auth_service.h"
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The auth gate's state: reads the stored user once, when it is created. A signed-in user who is
// not a guest goes to the home page; anyone else, or any failure, to the login page under its
// warm-up layer. Either page comes from the route table and replaces the gate's own page.
class AuthGateState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool authenticated READ authenticated NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ loading NOTIFY changed)

public:
    explicit AuthGateState(QObject *parent = nullptr);
    bool loading() const { return _loading; }
    bool authenticated() const { return _authenticated; }

signals:
    void changed();

private:
    QCoro::Task<void> _checkSession();
    AuthService _authService;
    bool _loading = true;
    bool _authenticated = false;
};
