#pragma once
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

public:
    static constexpr int kWarmupMs = 400;
    explicit LoginWithShaderWarmupState(QObject *parent = nullptr);

    bool warmedUp() const { return _warmedUp; }
    QString message() const { return _message.value_or(QString()); }
    void setMessage(const QString &m);

    // After the first frame.
    Q_INVOKABLE void start();

signals:
    void changed();

private:
    QTimer _timer;
    bool _warmedUp = false;
    bool _started = false;
    std::optional<QString> _message;
};
