/*
 * Plays the receiving end of a cast session on loopback over TLS. Each accepted socket gets its
 * own frame reader, and complete frames go to onFrame, which records them before it considers a
 * reply, so frames that get no answer are recorded too. Heartbeat PING and media LOAD are answered
 * alike in every mode, while the reply to LAUNCH depends on the mode set when that frame arrives.
 * Accepting and reading are driven by Qt signals, so the event loop has to run for anything to
 * happen.
 */
#include "support/fake_cast_receiver.h"

#include "support/https_test_server.h"

#include <QSslConfiguration>
#include <memory>

namespace C = ChromecastCodec;

const QString FakeCastReceiver::kTransportId = QStringLiteral("web-7");

FakeCastReceiver::FakeCastReceiver(Mode mode, QObject *parent) : QObject(parent), _mode(mode)
{
    const auto &id = HttpsTestServer::Identity::standard();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(id.certificate);
    config.setPrivateKey(id.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(config);
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    _server.listen(QHostAddress::LocalHost, 0);
    // This signal comes once a connection is in the pending queue, which for a QSslServer is after
    // the TLS handshake; newConnection can come earlier, when nextPendingConnection() still
    // returns null.
    connect(&_server, &QTcpServer::pendingConnectionAvailable, this, &FakeCastReceiver::onConnection);
}

FakeCastReceiver::~FakeCastReceiver()
{
    // The sockets are children that ~QObject would delete only after _frames and the other members
    // are gone, so they are cut off here while those still exist.
    for (auto &s : _sockets)
        if (s)
            s->abort();
}

quint16 FakeCastReceiver::closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because serverPort() returns 0 on a server that is not listening.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

int FakeCastReceiver::openConnections() const
{
    int n = 0;
    // Entries are not taken out of _sockets when a peer leaves, so null pointers and disconnected
    // sockets have to be skipped here.
    for (const auto &s : _sockets)
        n += s && s->state() == QAbstractSocket::ConnectedState;
    return n;
}

QList<FakeCastReceiver::Frame> FakeCastReceiver::framesOfType(const QString &type) const
{
    QList<Frame> out;
    for (const Frame &f : _frames)
        if (f.type() == type)
            out << f;
    return out;
}

QStringList FakeCastReceiver::types() const
{
    QStringList out;
    for (const Frame &f : _frames)
        out << f.ns.section('.', -1) + ':' + f.type();
    return out;
}

void FakeCastReceiver::pingAll()
{
    for (auto &s : _sockets)
        if (s && s->state() == QAbstractSocket::ConnectedState)
            sendTo(s, C::kReceiverId, C::kSenderId, C::kHeartbeatNamespace, Json {{"type", "PING"}});
}

void FakeCastReceiver::onConnection()
{
    // One signal can stand for several queued connections, so the queue is drained until it
    // returns null.
    while (QTcpSocket *next = _server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        socket->setParent(this);
        // Numbering starts at 1 and goes into Frame::connection, which lets a test tell a
        // reconnect from a reused socket.
        const int connection = ++_connections;
        // The lambda below shares ownership of the reader, so a frame split over several reads
        // survives between them and bytes of two connections don't mix.
        auto reader = std::make_shared<C::FrameReader>();
        connect(socket, &QSslSocket::readyRead, this, [this, socket, reader, connection] {
            reader->append(socket->readAll());
            // A read may hold part of a frame or several frames; the loop hands on each complete
            // one.
            while (auto m = reader->next())
                onFrame(connection, socket, *m);
        });
        _sockets << socket;
    }
}

void FakeCastReceiver::sendTo(QSslSocket *socket, const QString &source, const QString &destination, const QString &ns,
                              const Json &payload)
{
    socket->write(C::encodeFrame(C::message(source, destination, ns, QByteArray::fromStdString(payload.dump()))));
}

void FakeCastReceiver::onFrame(int id, QSslSocket *socket, const tesmora::cast::CastMessage &m)
{
    Frame f;
    f.connection = id;
    f.source = QString::fromStdString(m.source_id());
    f.destination = QString::fromStdString(m.destination_id());
    f.ns = QString::fromStdString(m.namespace_());
    f.payload = Json::parse(m.payload_utf8(), nullptr, false);
    _frames << f;
    const QString type = f.type();
    if (f.ns == C::kHeartbeatNamespace && type == "PING") {
        // Source and destination are swapped, so the PONG comes from the very id that was pinged.
        sendTo(socket, f.destination, f.source, f.ns, Json {{"type", "PONG"}});
    } else if (f.ns == C::kReceiverNamespace && type == "LAUNCH") {
        const int requestId = f.payload.value("requestId", 0);
        Json app = {{"appId", f.payload.value("appId", std::string())},
                    {"sessionId", "session-1"},
                    {"transportId", kTransportId.toStdString()},
                    {"namespaces", Json::array({Json {{"name", C::kMediaNamespace.toStdString()}}})}};
        Json status = {
            {"type", "RECEIVER_STATUS"}, {"requestId", requestId}, {"status", {{"applications", Json::array({app})}}}};
        switch (_mode) {
        case Mode::Normal:
            sendTo(socket, C::kReceiverId, f.source, f.ns, status);
            break;
        case Mode::DoubleStatus: {
            QByteArray both
                = C::encodeFrame(C::message(C::kReceiverId, f.source, f.ns, QByteArray::fromStdString(status.dump())));
            // The second frame is the same status with requestId 0. For a LAUNCH with requestId 7
            // the sender gets 7 and then 0, back to back from a single write.
            status["requestId"] = 0;
            both
                += C::encodeFrame(C::message(C::kReceiverId, f.source, f.ns, QByteArray::fromStdString(status.dump())));
            socket->write(both);
            break;
        }
        case Mode::LaunchError:
            sendTo(socket, C::kReceiverId, f.source, f.ns,
                   Json {{"type", "LAUNCH_ERROR"}, {"requestId", requestId}, {"reason", "NOT_FOUND"}});
            break;
        case Mode::Silent:
            break;
        case Mode::Scripted:
            // An empty list sends nothing, like Silent. as_const keeps the loop from detaching the
            // list.
            for (const QByteArray &payload : std::as_const(_launchAnswers))
                socket->write(C::encodeFrame(C::message(C::kReceiverId, f.source, f.ns, payload)));
            break;
        }
    } else if (f.ns == C::kMediaNamespace && type == "LOAD") {
        // The answer comes from the transport id handed out in the LAUNCH status, not from the
        // receiver id.
        sendTo(
            socket, kTransportId, f.source, f.ns,
            Json {{"type", "MEDIA_STATUS"}, {"requestId", f.payload.value("requestId", 0)}, {"status", Json::array()}});
    }
}
