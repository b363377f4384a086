#pragma once
// A loopback receiver for the cast sender: TLS with a throwaway self-signed certificate, the
// receiver's framing, and every frame it gets recorded. It answers LAUNCH as its mode says.
#include "services/playback/chromecast_codec.h"
#include "utils/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QSslServer>

class FakeCastReceiver : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Normal,       // RECEIVER_STATUS naming the launched application
        Silent,       // never answers LAUNCH
        LaunchError,  // LAUNCH_ERROR
        DoubleStatus, // two RECEIVER_STATUS in one write
        Scripted,     // the payloads given to setLaunchAnswers, as they are
    };
    struct Frame {
        int connection = 0;
        QString source, destination, ns;
        Json payload;
        QString type() const { return QString::fromStdString(payload.value("type", std::string())); }
    };

    explicit FakeCastReceiver(Mode mode = Mode::Normal, QObject *parent = nullptr);
    ~FakeCastReceiver() override;

    quint16 port() const { return _server.serverPort(); }
    const QList<Frame> &frames() const { return _frames; }
    QList<Frame> framesOfType(const QString &type) const;
    QStringList types() const; // "namespace-suffix:TYPE" for each frame, in order
    int connectionCount() const { return _connections; }
    int openConnections() const;
    void setMode(Mode mode) { _mode = mode; }
    // What a Scripted receiver answers LAUNCH with: raw payloads on the receiver namespace.
    void setLaunchAnswers(QList<QByteArray> payloads) { _launchAnswers = std::move(payloads); }
    // Sends a PING to every open connection.
    void pingAll();

    static const QString kTransportId;

    // A loopback port nothing listens on.
    static quint16 closedPort();

private:
    void onConnection();
    void onFrame(int id, QSslSocket *socket, const tesmora::cast::CastMessage &m);
    void sendTo(QSslSocket *socket, const QString &source, const QString &destination, const QString &ns,
                const Json &payload);

    Mode _mode;
    QList<QByteArray> _launchAnswers;
    QSslServer _server;
    QList<Frame> _frames;
    QList<QPointer<QSslSocket>> _sockets;
    int _connections = 0;
};
