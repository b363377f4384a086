#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class AuthProvider;

// The home page's state (a plain page for now): the signed-in user and the sign-out.
class HomeScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)

public:
    explicit HomeScreenState(QObject *parent = nullptr);
    QString username() const;
    QString email() const;

    Q_INVOKABLE void logout();
    // Signs out, then puts the login page alone on the stack.
    QCoro::Task<void> _logout();

signals:
    void changed();

private:
    AuthProvider *_auth = nullptr;
};
