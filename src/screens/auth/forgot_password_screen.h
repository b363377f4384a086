/*
 * Holds what the view binds for a password reset and reports changes through one signal,
 * changed(), so a single emit refreshes texts, errors and flags together. submit() picks
 * sendCode() or resetPassword() by the step, and both lean on _runStep() for the shared work. The
 * step starts at 0 and goes to 1 after a code was sent; no method takes it back.
 */
#pragma once
#include "services/core/auth_service.h"
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

// The two-step password reset page's state: step 0 asks for a code, step 1 sets the new password.
class ForgotPasswordScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
    Q_PROPERTY(QString repeatPassword READ repeatPassword WRITE setRepeatPassword NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
    Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY changed)
    Q_PROPERTY(QString repeatPasswordError READ repeatPasswordError NOTIFY changed)
    Q_PROPERTY(QString introText READ introText NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)

public:
    // One length for both uses: setCode() cuts the input to it, and validate() asks for exactly
    // this many characters after trimming.
    static constexpr int kCodeLength = 6;
    explicit ForgotPasswordScreenState(QObject *parent = nullptr);

    int step() const { return _step; }
    bool loading() const { return _loading; }
    // No message and an empty message read the same here; hasMessage() tells them apart.
    QString message() const { return _message.value_or(QString()); }
    bool hasMessage() const { return _message.has_value(); }
    bool messageIsError() const { return _messageIsError; }
    QString email() const { return _email; }
    QString code() const { return _code; }
    QString newPassword() const { return _newPassword; }
    QString repeatPassword() const { return _repeatPassword; }
    void setEmail(const QString &v);
    void setCode(const QString &v); // keeps at most six characters
    // Stored as typed; the minimum of six characters and the match with the repeat are checked by
    // validate() on submit.
    void setNewPassword(const QString &v)
    {
        _newPassword = v;
        emit changed();
    }
    void setRepeatPassword(const QString &v)
    {
        _repeatPassword = v;
        emit changed();
    }
    QString emailError() const { return _emailError; }
    QString codeError() const { return _codeError; }
    QString newPasswordError() const { return _newPasswordError; }
    QString repeatPasswordError() const { return _repeatPasswordError; }
    QString introText() const;
    QString buttonText() const;

    // The button: sends the code in step 0, sets the new password in step 1.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void close();

    QCoro::Task<void> sendCode();
    QCoro::Task<void> resetPassword();

signals:
    void changed();

private:
    // Rewrites the four error texts for the current step and emits changed(), so a message from an
    // earlier press does not linger.
    bool validate();
    void fail(const QString &text);
    // The part both steps share: validation, the loading state, `request`, and its failure shown.
    // True when the request succeeded and the page is still shown.
    QCoro::Task<bool> _runStep(std::function<QCoro::Task<void>()> request);
    AuthService _authService;
    int _step = 0;
    bool _loading = false;
    // Unset while a request runs, since _runStep() resets it before the wait.
    std::optional<QString> _message;
    bool _messageIsError = false;
    QString _email, _code, _newPassword, _repeatPassword;
    // Empty means no error; validate() returns true when all four are empty.
    QString _emailError, _codeError, _newPasswordError, _repeatPasswordError;
};
