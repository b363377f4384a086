/*
 * Runs the sender's side of a cast session over a TLS socket. open() must finish first, then
 * launch() names the application, and sendLoad() sends nothing until a receiver status has
 * supplied that application's transport id. Outgoing messages pass through send(); incoming bytes
 * go from onReadyRead() through the frame reader to onMessage(), which answers pings, records the
 * transport and moves the state. A closed socket, a CLOSE message or a failed frame stream ends in
 * State::Closed, which also stops the heartbeat.
 */
#include "services/playback/chromecast_sender.h"

#include "utils/clock.h"
#include "utils/log.h"
#include "utils/json.h"
#include "utils/json_parse.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <optional>
#include <stdexcept>

using tesmora::cast::CastMessage;
namespace C = ChromecastCodec;

namespace {
// A member a receiver sent, when it is a text: receivers are outside input, any member may be of
// any type.
std::optional<std::string> textMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}
} // namespace

ChromecastConnection::ChromecastConnection(QObject *parent) : QObject(parent), _socket(new QSslSocket(this))
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    _socket->setSslConfiguration(config);
    connect(_socket, &QSslSocket::readyRead, this, &ChromecastConnection::onReadyRead);
    // Whichever side ends the socket, the state follows; after close() this finds Closed already
    // set and reports nothing more.
    connect(_socket, &QSslSocket::disconnected, this, [this] { setState(State::Closed); });
    connect(&_heartbeat, &QTimer::timeout, this,
            [this] { send(C::kReceiverId, C::kHeartbeatNamespace, C::pingPayload()); });
}

ChromecastConnection::~ChromecastConnection()
{
    // Unlike close(), this sends no CLOSE messages: abort() drops the socket at once, along with
    // unsent data.
    _heartbeat.stop();
    if (_socket)
        _socket->abort();
}

QCoro::Task<void> ChromecastConnection::open(QHostAddress address, quint16 port)
{
    if (address.isNull() || port == 0)
        throw CastSocketError(QStringLiteral("No address for the device"));
    // The object may be deleted while the coroutine waits, so no member may be touched after the
    // wait until this is tested.
    QPointer<ChromecastConnection> self(this);
    OneShot done;
    QString error;
    connect(_socket, &QAbstractSocket::errorOccurred, &done, [&](QAbstractSocket::SocketError) {
        if (!done.isFired())
            error = _socket->errorString();
        done.fire();
    });
    connect(_socket, &QSslSocket::encrypted, &done, [&] { done.fire(); });
    // Deletion during the wait must wake the coroutine too, or it would stay suspended.
    connect(this, &QObject::destroyed, &done, [&] { done.fire(); });
    _socket->connectToHostEncrypted(address.toString(), port);
    co_await done.wait();
    if (!self)
        throw CastSocketError(QStringLiteral("Connection closed"));
    // Keeps later socket signals away from this coroutine's locals, including during the abort()
    // below.
    disconnect(_socket, nullptr, &done, nullptr);
    // The peer can drop the socket between the encrypted signal and the queued resumption. The
    // error text is then empty, because done had already fired, and the encryption test catches
    // the case.
    if (!error.isEmpty() || !_socket->isEncrypted()) {
        _socket->abort();
        setState(State::Closed);
        throw CastSocketError(error.isEmpty() ? QStringLiteral("Connection closed") : error);
    }
    send(C::kReceiverId, C::kConnectionNamespace, C::connectPayload());
    Clock::start(_heartbeat, std::chrono::seconds(5));
    setState(State::Joined);
}

// The id is stored before sending because onMessage() skips receiver messages while it is empty
// and matches statuses against it. The codec's payload is parsed again to put the requested id in.
void ChromecastConnection::launch(const QString &appId)
{
    _appId = appId;
    Json j = Json::parse(C::launchPayload(nextRequestId()).toStdString());
    j["appId"] = appId.toStdString();
    send(C::kReceiverId, C::kReceiverNamespace, QByteArray::fromStdString(j.dump()));
}

void ChromecastConnection::sendLoad(const QString &url, const QString &contentType, const QString &title)
{
    if (_transportId.isEmpty())
        return;
    send(_transportId, C::kMediaNamespace, C::loadPayload(url, contentType, title, nextRequestId()));
}

// Sends the application's CLOSE before the platform's, while the socket can still carry them;
// disconnectFromHost() then lets written data drain, where abort() would discard it.
void ChromecastConnection::close()
{
    _heartbeat.stop();
    if (_socket->state() == QAbstractSocket::ConnectedState && _socket->isEncrypted()) {
        if (!_transportId.isEmpty())
            send(_transportId, C::kConnectionNamespace, C::closePayload());
        send(C::kReceiverId, C::kConnectionNamespace, C::closePayload());
        _socket->flush();
        _socket->disconnectFromHost();
    } else {
        _socket->abort();
    }
    setState(State::Closed);
}

void ChromecastConnection::send(const QString &destination, const QString &ns, const QByteArray &payload)
{
    if (_socket->state() != QAbstractSocket::ConnectedState)
        return;
    try {
        _socket->write(C::encodeFrame(C::message(C::kSenderId, destination, ns, payload)));
    } catch (const std::length_error &) {
        // Over the receiver's message limit (an absurdly long URL or title): not sent.
        qCWarning(lcPlayer).noquote() << "Cast: message over 64 KiB not sent on" << ns;
    }
}

void ChromecastConnection::onReadyRead()
{
    _reader.append(_socket->readAll());
    while (auto m = _reader.next()) {
        try {
            onMessage(*m);
        } catch (const std::exception &e) {
            // A message of a shape we do not know is passed over; it never leaves this slot.
            qCWarning(lcPlayer).noquote() << "Cast: message passed over:" << e.what();
        }
        // A CLOSE handled just now ends the session, and frames buffered behind it are dropped.
        if (_state == State::Closed)
            return;
    }
    if (_reader.failed()) {
        qCWarning(lcPlayer).noquote() << "Cast:" << _reader.error();
        close();
    }
}

void ChromecastConnection::onMessage(const CastMessage &m)
{
    if (m.payload_type() != CastMessage::STRING)
        return;
    const QString ns = QString::fromStdString(m.namespace_());
    const QString source = QString::fromStdString(m.source_id());
    // Text that does not yield a JSON object ends at textMember(), which gives none for it.
    const Json j = parseJsonOrDiscarded(m.payload_utf8());
    const std::optional<std::string> typeText = textMember(j, "type");
    if (!typeText)
        return;
    const std::string &type = *typeText;

    if (ns == C::kHeartbeatNamespace) {
        if (type == "PING")
            send(source, C::kHeartbeatNamespace, C::pongPayload());
        return;
    }
    if (ns == C::kConnectionNamespace) {
        // The platform ends the whole connection; an application only its own virtual one.
        if (type == "CLOSE" && (source == C::kReceiverId || source == _transportId))
            close();
        return;
    }
    if (ns != C::kReceiverNamespace || _appId.isEmpty())
        return;
    if (type == "LAUNCH_ERROR") {
        setState(State::LaunchFailed);
        return;
    }
    if (type != "RECEIVER_STATUS")
        return;
    const auto status = j.find("status");
    if (status == j.end() || !status->is_object())
        return;
    const auto apps = status->find("applications");
    if (apps == status->end() || !apps->is_array())
        return;
    for (const Json &app : *apps) {
        // A missing or non-text appId gives none, which is unequal to any string, so the entry is
        // skipped.
        if (textMember(app, "appId") != _appId.toStdString())
            continue;
        const std::optional<std::string> transport = textMember(app, "transportId");
        if (!transport || transport->empty())
            continue;
        const QString id = QString::fromStdString(*transport);
        // Statuses repeat: an id of "a" reported twice in a row sends CONNECT once, while a
        // changed id gets a CONNECT of its own.
        if (id != _transportId) {
            _transportId = id;
            send(_transportId, C::kConnectionNamespace, C::connectPayload());
        }
        // Every status naming the launched application reports "connected" again.
        _state = State::Connected;
        // Emitted directly because setState() stays silent when the state is unchanged.
        emit stateChanged(State::Connected);
        return;
    }
}

void ChromecastConnection::setState(State state)
{
    if (_state == state)
        return;
    // Stored before the signal goes out, so a slot that calls state() reads the new value.
    _state = state;
    if (state == State::Closed)
        _heartbeat.stop();
    emit stateChanged(state);
}
