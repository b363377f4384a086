#pragma once
#include "models/user_model.h"
#include "services/core/auth_service.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The state object of the signed-in user. One signal, changed(), notifies every change of user,
// isLoading and error, and is emitted exactly once when an operation starts and once when it ends
// (twice at the end of a failure: error, then loading). Calls are not serialised: overlapping
// sign-ins both run and the first to end clears isLoading.
class AuthProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AuthProvider is made by the application root")
    // The signed-in User (a gadget with username, email, ...) or null.
    Q_PROPERTY(QVariant user READ userValue NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The full text of the last failure, or null.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY changed)

public:
    // Starts loading the stored user at once; isLoading is true until the store has been read.
    explicit AuthProvider(QObject *parent = nullptr);

    const std::optional<User> &user() const { return _user; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &error() const { return _error; }

    // True on success; a failure of any kind becomes `error` and gives false.
    QCoro::Task<bool> login(QString email, QString password);
    QCoro::Task<bool> registerUser(QString name, QString email, QString password);
    // Never raises: afterwards user is null unless a store failed (then error is set).
    QCoro::Task<void> logout();

    // Pass-throughs; their failures propagate.
    QCoro::Task<std::optional<RememberedCredentials>> getRememberedCredentials();
    QCoro::Task<void> saveRememberedCredentials(QString email, QString password);
    QCoro::Task<void> clearRememberedCredentials();

signals:
    void changed();

private:
    // Signs in through `request` (log-in or registration): loading and error as both show them.
    QCoro::Task<bool> _signIn(std::function<QCoro::Task<User>()> request);
    QVariant userValue() const;
    QVariant errorValue() const;
    QCoro::Task<void> _checkCurrentUser();
    void _setLoading(bool loading);
    void _setError(QString error);
    void _clearError();

    AuthService _authService;
    std::optional<User> _user;
    bool _isLoading = false;
    std::optional<QString> _error;
};
