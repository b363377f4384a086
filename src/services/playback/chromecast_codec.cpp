/*
 * Turns cast messages into length-prefixed frames and back, and builds the JSON texts they carry.
 * To send, a payload goes through message() and then encodeFrame(). To receive, FrameReader
 * gathers chunks of any size and next() takes one message off the front per call, so a caller
 * repeats it until it returns nothing.
 */
#include "services/playback/chromecast_codec.h"

#include "utils/json.h"

#include <QtEndian>
#include <stdexcept>

namespace ChromecastCodec {

tesmora::cast::CastMessage message(const QString &source, const QString &destination, const QString &ns,
                                   const QByteArray &utf8Payload)
{
    tesmora::cast::CastMessage m;
    m.set_protocol_version(tesmora::cast::CastMessage::CASTV2_1_0);
    m.set_source_id(source.toStdString());
    m.set_destination_id(destination.toStdString());
    m.set_namespace_(ns.toStdString());
    m.set_payload_type(tesmora::cast::CastMessage::STRING);
    m.set_payload_utf8(utf8Payload.toStdString());
    return m;
}

QByteArray encodeFrame(const tesmora::cast::CastMessage &message)
{
    const size_t size = message.ByteSizeLong();
    // The cap covers the body alone: 65536 bytes pass and make a frame of 65540. It also keeps the
    // int conversions below in range.
    if (size > kMaxMessageBytes)
        throw std::length_error("cast message larger than 64 KiB");
    QByteArray out(int(4 + size), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(size), out.data());
    if (!message.SerializeToArray(out.data() + 4, int(size)))
        throw std::length_error("cast message could not be written");
    return out;
}

std::optional<tesmora::cast::CastMessage> FrameReader::next()
{
    if (failed() || _buffer.size() < 4)
        return std::nullopt;
    const quint32 size = qFromBigEndian<quint32>(_buffer.constData());
    // Checked before waiting for the body, so a huge length is refused at once instead of being
    // buffered for, and 4 + size below cannot overflow.
    if (size > kMaxMessageBytes) {
        _error = QStringLiteral("message of %1 bytes exceeds the 64 KiB limit").arg(size);
        _buffer.clear();
        return std::nullopt;
    }
    // A length of 10 needs 14 buffered bytes; with 13 the buffer stays untouched until more
    // arrive.
    if (quint32(_buffer.size()) < 4 + size)
        return std::nullopt;
    tesmora::cast::CastMessage m;
    const bool ok = m.ParseFromArray(_buffer.constData() + 4, int(size));
    // Removes prefix and body together, so the next frame starts at offset 0.
    _buffer.remove(0, int(4 + size));
    if (!ok) {
        _error = QStringLiteral("malformed cast message");
        _buffer.clear();
        return std::nullopt;
    }
    return m;
}

namespace {
QByteArray dump(const Json &j)
{
    return QByteArray::fromStdString(j.dump());
}
QByteArray typeOnly(const char *type)
{
    Json j = Json::object();
    j["type"] = type;
    return dump(j);
}
} // namespace

QByteArray connectPayload()
{
    return typeOnly("CONNECT");
}
QByteArray closePayload()
{
    return typeOnly("CLOSE");
}
QByteArray pingPayload()
{
    return typeOnly("PING");
}
QByteArray pongPayload()
{
    return typeOnly("PONG");
}

QByteArray launchPayload(int requestId)
{
    Json j = Json::object();
    j["type"] = "LAUNCH";
    j["appId"] = kDefaultMediaReceiverAppId.toStdString();
    j["requestId"] = requestId;
    return dump(j);
}

QByteArray loadPayload(const QString &url, const QString &contentType, const QString &title, int requestId)
{
    // The inner objects are finished first, then moved into the one that encloses them.
    Json metadata = Json::object();
    metadata["metadataType"] = 0;
    metadata["type"] = 0;
    metadata["title"] = title.toStdString();
    Json media = Json::object();
    media["contentId"] = url.toStdString();
    media["streamType"] = "BUFFERED";
    media["contentType"] = contentType.toStdString();
    media["metadata"] = std::move(metadata);
    Json j = Json::object();
    j["type"] = "LOAD";
    j["media"] = std::move(media);
    j["autoplay"] = true;
    j["currentTime"] = 0.0;
    j["requestId"] = requestId;
    return dump(j);
}
} // namespace ChromecastCodec
