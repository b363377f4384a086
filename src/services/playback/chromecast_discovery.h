#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

#include "utils/errors.h"

// A receiver as discovery resolved it. The sender connects to exactly this address and port.
struct ChromecastDevice {
    QString serviceName; // the DNS-SD instance name
    QString displayName;
    QHostAddress address;
    quint16 port = 0;
    bool operator==(const ChromecastDevice &) const = default;
};

// "md" then "fn", those present, joined by " - "; the service name when neither is.
QString chromecastDisplayName(const QString &serviceName, const QMap<QString, QString> &txt);

// The bits of DNS (RFC 1035, with name compression) that a DNS-SD browse needs.
namespace Dns {
enum Type : quint16 { A = 1, PTR = 12, TXT = 16, AAAA = 28, SRV = 33 };

struct Question {
    QStringList name;
    quint16 type = 0;
};

struct Record {
    QStringList name;
    quint16 type = 0;
    quint32 ttl = 0;
    QStringList target;         // PTR: the instance; SRV: the host
    quint16 port = 0;           // SRV
    QMap<QString, QString> txt; // TXT: key=value pairs (first of a key kept)
    QHostAddress address;       // A
};

struct Message {
    quint16 id = 0;
    bool isResponse = false;
    QList<Question> questions;
    QList<Record> records; // answers, authority and additional records together
};

// A query for the given questions (multicast answers asked for).
QByteArray buildQuery(const QList<Question> &questions);
// Parses a datagram; none when it is malformed (out-of-bounds, pointer loops, bad lengths).
std::optional<Message> parse(const QByteArray &datagram);
// Case-insensitive comparison of names, as DNS has it.
bool sameName(const QStringList &a, const QStringList &b);
QString nameKey(const QStringList &name);
} // namespace Dns

// The browse could not use the network (no socket, no interface that can multicast).
class DiscoveryError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("SocketException: ") + message(); }
};

namespace ChromecastDiscovery {
// Browses "_googlecast._tcp.local" over IPv4 mDNS on every multicast interface for `duration`
// (scaled by the program clock), resolving SRV, TXT and A records as they come. Devices come in
// the order they were resolved, one per service name (the first resolution kept).
QCoro::Task<QList<ChromecastDevice>> browse(std::chrono::milliseconds duration);
} // namespace ChromecastDiscovery
