#pragma once
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "services/playback/chromecast_codec.h"
#include "utils/errors.h"

#include <coroutine>
#include <utility>

class QSslSocket;

// A one-shot signal a coroutine can wait on. fire() completes it; the waiter resumes on a later
// turn of the event loop, so whatever the firing handler is in the middle of finishes first.
class OneShot : public QObject {
public:
    bool isFired() const { return _fired; }
    void fire()
    {
        if (_fired)
            return;
        _fired = true;
        if (_waiter)
            QMetaObject::invokeMethod(
                this, [this] { resumeWaiter(); }, Qt::QueuedConnection);
    }
    struct Awaiter {
        OneShot *shot;
        bool await_ready() const noexcept { return shot->_fired; }
        void await_suspend(std::coroutine_handle<> h) { shot->_waiter = h; }
        void await_resume() const noexcept {}
    };
    // `co_await shot.wait();`
    Awaiter wait() { return Awaiter {this}; }

private:
    void resumeWaiter()
    {
        auto h = std::exchange(_waiter, {});
        if (h)
            h.resume();
    }
    bool _fired = false;
    std::coroutine_handle<> _waiter;
};

// The socket to the receiver could not be opened, or broke while opening.
class CastSocketError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("SocketException: ") + message(); }
};

// One sender connection to a receiver: TLS to the device's address and port, the virtual
// connection to the receiver platform, the heartbeat, the LAUNCH of an application and the
// virtual connection to that application's transport.
//
// Receivers present device certificates that chain to no system root, so this socket alone skips
// the certificate check (its own configuration; the program's default is untouched).
class ChromecastConnection : public QObject {
    Q_OBJECT
public:
    enum class State {
        Opening,
        Joined,    // joined the receiver platform
        Connected, // joined the launched application's transport (reported on every status naming it)
        LaunchFailed,
        Closed,
    };
    Q_ENUM(State)

    explicit ChromecastConnection(QObject *parent = nullptr);
    ~ChromecastConnection() override;

    // Connects to exactly this address and port (no name lookup) and joins the receiver platform.
    // Throws CastSocketError when the socket cannot be opened.
    QCoro::Task<void> open(QHostAddress address, quint16 port);

    void launch(const QString &appId = ChromecastCodec::kDefaultMediaReceiverAppId);
    // A message on the media namespace to the launched application (after Connected).
    void sendLoad(const QString &url, const QString &contentType, const QString &title);
    // Leaves the virtual connections and closes the socket.
    void close();

    State state() const { return _state; }
    QString transportId() const { return _transportId; }
    int nextRequestId() { return ++_requestId; }

signals:
    void stateChanged(ChromecastConnection::State state);

private:
    void send(const QString &destination, const QString &ns, const QByteArray &payload);
    void onReadyRead();
    void onMessage(const tesmora::cast::CastMessage &message);
    void setState(State state);

    QSslSocket *_socket = nullptr;
    ChromecastCodec::FrameReader _reader;
    QTimer _heartbeat;
    State _state = State::Opening;
    QString _appId;
    QString _transportId;
    int _requestId = 0; // the first message carries 1: receivers use 0 for what they send unasked
};
