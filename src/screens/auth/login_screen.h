#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthProvider;

// The sign-in page's state. The view binds the fields, the flags and the field messages, and
// forwards Enter, clicks and the first frame (start()).
class LoginScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl logoSource READ logoSource CONSTANT)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY fieldsChanged)
    Q_PROPERTY(bool rememberMe READ rememberMe NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY validated)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validated)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY authChanged)
    Q_PROPERTY(QVariant error READ error NOTIFY authChanged)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    static QUrl logoSource();
    explicit LoginScreenState(QObject *parent = nullptr);

    QString email() const { return _email; }
    QString password() const { return _password; }
    void setEmail(const QString &v);
    void setPassword(const QString &v);
    bool passwordHidden() const { return _passwordHidden; }
    bool rememberMe() const { return _rememberMe; }
    QString emailError() const { return _emailError; }
    QString passwordError() const { return _passwordError; }
    bool isLoading() const;
    QVariant error() const;
    QString message() const { return _message.value_or(QString()); }
    void setMessage(const QString &m) { _message = m; }

    // The e-mail rule shared with the registration page ("" when valid).
    static QString validateEmail(const QString &email);
    // Layout band of a window: compact, margin, column width, logo width, icon size, scrolls.
    Q_INVOKABLE static QVariantMap layoutFor(double width, double height);

    // After the first frame: loads the remembered credentials, then shows the message, if any.
    Q_INVOKABLE void start();
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void toggleRememberMe();
    // Enter in the e-mail field: asks the view to focus the password field.
    Q_INVOKABLE void submitEmail();
    // Enter in the password field and the button.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openRegister();
    Q_INVOKABLE void openForgotPassword();

    // The sign-in action; awaitable for tests.
    QCoro::Task<void> login();
    QCoro::Task<void> loadRememberedCredentials();
    bool isSigningIn() const { return _signingIn; }

signals:
    void fieldsChanged();
    void validated();
    void authChanged();
    void focusPasswordRequested();

private:
    bool validate();
    AuthProvider *_auth = nullptr;
    QString _email;
    QString _password;
    bool _passwordHidden = true;
    bool _rememberMe = false;
    QString _emailError;
    QString _passwordError;
    std::optional<QString> _message;
    bool _signingIn = false;
    bool _started = false;
};
