#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "services/playback/chromecast_cast_channel.pb.h"

// The receiver channel's framing: a 4-byte big-endian length, then that many bytes of a
// CastMessage. Messages over 64 KiB are refused both ways.
namespace ChromecastCodec {
inline constexpr quint32 kMaxMessageBytes = 64 * 1024;

inline const QString kConnectionNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
inline const QString kHeartbeatNamespace = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");
inline const QString kReceiverNamespace = QStringLiteral("urn:x-cast:com.google.cast.receiver");
inline const QString kMediaNamespace = QStringLiteral("urn:x-cast:com.google.cast.media");
inline const QString kSenderId = QStringLiteral("sender-0");
inline const QString kReceiverId = QStringLiteral("receiver-0");
inline const QString kDefaultMediaReceiverAppId = QStringLiteral("CC1AD845");

tesmora::cast::CastMessage message(const QString &source, const QString &destination, const QString &ns,
                                   const QByteArray &utf8Payload);
// Throws std::length_error when the message is larger than the cap.
QByteArray encodeFrame(const tesmora::cast::CastMessage &message);

// Collects bytes as they arrive and hands out whole messages.
class FrameReader {
public:
    void append(const QByteArray &bytes) { _buffer.append(bytes); }
    // The next whole message, or none while it is still incomplete. After an error (a length over
    // the cap or bytes that are no CastMessage) the reader stays failed and hands out nothing.
    std::optional<tesmora::cast::CastMessage> next();
    bool failed() const { return !_error.isEmpty(); }
    QString error() const { return _error; }

private:
    QByteArray _buffer;
    QString _error;
};

// The JSON payloads the sender writes. Keys in this order; currentTime is the real number 0.0.
QByteArray connectPayload();
QByteArray closePayload();
QByteArray pingPayload();
QByteArray pongPayload();
QByteArray launchPayload(int requestId);
QByteArray loadPayload(const QString &url, const QString &contentType, const QString &title, int requestId);
} // namespace ChromecastCodec
