#pragma once
#include "screens/auth/login_screen.h"
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The login page's wrapper state: for the first 400 ms the shader warm-up layer is drawn over the
// login page (nearly invisible, letting every click through); then it is removed. An optional
// message is shown once as a snack bar after the first frame.
class LoginWithShaderWarmupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool warmedUp READ warmedUp NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(bool showWarmupLayer READ showWarmupLayer NOTIFY changed)
    // The wrapped login page's state (always without a message of its own).
    Q_PROPERTY(LoginScreenState *login READ login CONSTANT)

public:
    static constexpr int kWarmupMs = 400;
    explicit LoginWithShaderWarmupState(QObject *parent = nullptr);

    bool warmedUp() const { return _warmedUp; }
    bool showWarmupLayer() const { return !_warmedUp; }
    LoginScreenState *login() const { return _login; }
    QString message() const { return _message.value_or(QString()); }
    void setMessage(const QString &m);

    // After the first frame.
    Q_INVOKABLE void start();

signals:
    void changed();

private:
    LoginScreenState *_login;
    QTimer _timer;
    bool _warmedUp = false;
    bool _started = false;
    std::optional<QString> _message;
};

class Route;
// The route of the login page under its warm-up layer, as the auth gate opens it.
namespace AppRoutes {
Route *loginWithShaderWarmup(std::optional<QString> message = std::nullopt);
}
