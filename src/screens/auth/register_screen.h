/*
 * Gives the view its registration fields and the results of checking them, with separate signals
 * for typing, checking and provider changes. Editing a field emits fieldsChanged() but leaves the
 * error texts as they were until submit() leads to validate() again. The password and its
 * confirmation are kept apart and compared only in that check.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// A forward declaration is enough because the class holds just a pointer; the source file includes
// the full type.
class AuthProvider;

// The registration page's state. The fields have no keyboard submission: only the button registers.
class RegisterScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl logoSource READ logoSource CONSTANT)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY fieldsChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY fieldsChanged)
    Q_PROPERTY(bool confirmationHidden READ confirmationHidden NOTIFY fieldsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY validated)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validated)
    Q_PROPERTY(QString confirmationError READ confirmationError NOTIFY validated)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY authChanged)

public:
    static QUrl logoSource();
    explicit RegisterScreenState(QObject *parent = nullptr);

    QString email() const { return _email; }
    QString password() const { return _password; }
    QString confirmation() const { return _confirmation; }
    void setEmail(const QString &v)
    {
        _email = v;
        emit fieldsChanged();
    }
    void setPassword(const QString &v)
    {
        _password = v;
        emit fieldsChanged();
    }
    void setConfirmation(const QString &v)
    {
        _confirmation = v;
        emit fieldsChanged();
    }
    bool passwordHidden() const { return _passwordHidden; }
    bool confirmationHidden() const { return _confirmationHidden; }
    QString emailError() const { return _emailError; }
    QString passwordError() const { return _passwordError; }
    QString confirmationError() const { return _confirmationError; }
    bool isLoading() const;

    // The two visibility flags are independent, so showing the password leaves the confirmation as
    // it was.
    Q_INVOKABLE void togglePasswordHidden()
    {
        _passwordHidden = !_passwordHidden;
        emit fieldsChanged();
    }
    Q_INVOKABLE void toggleConfirmationHidden()
    {
        _confirmationHidden = !_confirmationHidden;
        emit fieldsChanged();
    }
    Q_INVOKABLE void submit();
    Q_INVOKABLE void openLogin(); // closes this page

    // Returns a task, so a caller can await the end of the registration; submit() spawns it
    // without waiting.
    QCoro::Task<void> registerAccount();

signals:
    void fieldsChanged();
    void validated();
    void authChanged();

private:
    bool validate();
    // Set in the constructor from AppStates, as on the login page; this class does not delete it.
    AuthProvider *_auth = nullptr;
    QString _email, _password, _confirmation;
    bool _passwordHidden = true;
    bool _confirmationHidden = true;
    // Empty means no error, both before the first check and after a passed one.
    QString _emailError, _passwordError, _confirmationError;
};
