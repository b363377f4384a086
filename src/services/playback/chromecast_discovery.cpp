/*
 * Finds receivers by multicast DNS, with a small query encoder, a datagram parser and a Browser
 * that gathers answers until the time is up. Each datagram passes through read(), Dns::parse() and
 * take(), which merges its records into maps keyed by lower-case names, so records may come in any
 * order and over several datagrams. A service is listed once its host, a non-zero port and an
 * address for that host are known. requery() asks again for whatever is still lacking, and needs
 * the socket that start() creates.
 */
#include "services/playback/chromecast_discovery.h"

#include "utils/clock.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <memory>

// Joins the non-empty "md" and "fn" values in that order: "Model" and "Kitchen" give "Model -
// Kitchen", one alone stands by itself, and with neither the service name is used.
QString chromecastDisplayName(const QString &serviceName, const QMap<QString, QString> &txt)
{
    QStringList parts;
    for (const char *key : {"md", "fn"}) {
        const QString v = txt.value(QString::fromLatin1(key));
        if (!v.isEmpty())
            parts << v;
    }
    return parts.isEmpty() ? serviceName : parts.join(QStringLiteral(" - "));
}

namespace Dns {
namespace {
// Writes each label as a length byte and its text, then a zero byte as the end. Labels are cut to
// 63 bytes because the two top bits of the length byte mark a compression pointer.
void putName(QByteArray &out, const QStringList &name)
{
    for (const QString &label : name) {
        const QByteArray l = label.toUtf8().left(63);
        out.append(char(l.size()));
        out.append(l);
    }
    out.append('\0');
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

// A bounds-checked cursor whose failure is sticky: after one failed read, has() is false and later
// integer reads give 0. Callers can therefore read several fields and test ok() once. It keeps a
// reference to the datagram, which must outlive it.
class Reader {
public:
    explicit Reader(const QByteArray &d) : _d(d) {}
    bool ok() const { return _ok; }
    int pos() const { return _pos; }
    void seek(int p) { _pos = p; }
    bool has(int n) const { return _ok && n >= 0 && _pos + n <= _d.size(); }
    quint8 u8() { return has(1) ? quint8(_d[_pos++]) : fail8(); }
    quint16 u16()
    {
        if (!has(2))
            return fail8();
        const quint16 v = qFromBigEndian<quint16>(_d.constData() + _pos);
        _pos += 2;
        return v;
    }
    quint32 u32()
    {
        if (!has(4))
            return fail8();
        const quint32 v = qFromBigEndian<quint32>(_d.constData() + _pos);
        _pos += 4;
        return v;
    }
    QByteArray bytes(int n)
    {
        if (!has(n)) {
            fail8();
            return {};
        }
        QByteArray b = _d.mid(_pos, n);
        _pos += n;
        return b;
    }
    // A possibly compressed name starting at the current position.
    QStringList name()
    {
        QStringList labels;
        int p = _pos;
        int end = -1; // where reading continues after the first pointer
        int jumps = 0;
        int total = 0;
        while (true) {
            if (p >= _d.size()) {
                fail8();
                return {};
            }
            const quint8 len = quint8(_d[p]);
            if ((len & 0xC0) == 0xC0) {
                // Going backwards does not by itself guarantee an end: a one-letter label at 12
                // followed by a pointer at 14 back to 12 would repeat. The jump limit and the
                // total length stop such a cycle.
                if (p + 1 >= _d.size() || ++jumps > 32) {
                    fail8();
                    return {};
                }
                // The low 14 bits are an offset from the start of the datagram: C0 0C gives 12,
                // the first byte after the header.
                const int target = ((len & 0x3F) << 8) | quint8(_d[p + 1]);
                // Only the first pointer counts: one at offset 40 makes reading resume at 42,
                // however many more follow.
                if (end < 0)
                    end = p + 2;
                if (target >= p) { // pointers go backwards only; anything else can loop
                    fail8();
                    return {};
                }
                p = target;
                continue;
            }
            // The other two patterns of the top bits are refused, so len is at most 63 from here
            // on.
            if (len & 0xC0) {
                fail8();
                return {};
            }
            if (len == 0) {
                ++p;
                break;
            }
            // The total adds up labels across jumps, length bytes included, so compression cannot
            // build a name longer than the limit.
            if (p + 1 + len > _d.size() || (total += len + 1) > 255) {
                fail8();
                return {};
            }
            labels << QString::fromUtf8(_d.constData() + p + 1, len);
            p += 1 + len;
        }
        _pos = end >= 0 ? end : p;
        return labels;
    }

private:
    quint8 fail8()
    {
        _ok = false;
        return 0;
    }
    const QByteArray &_d;
    int _pos = 0;
    bool _ok = true;
};
} // namespace

// Writes the 12-byte header with only the question count set, then the questions with uncompressed
// names.
QByteArray buildQuery(const QList<Question> &questions)
{
    QByteArray out;
    put16(out, 0); // id: 0 for multicast queries
    put16(out, 0); // flags: a standard query
    put16(out, quint16(questions.size()));
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    for (const Question &q : questions) {
        putName(out, q.name);
        put16(out, q.type);
        put16(out, 1); // IN
    }
    return out;
}

// Reads a whole datagram or nothing: one malformed question or record discards all of it.
std::optional<Message> parse(const QByteArray &datagram)
{
    Reader r(datagram);
    Message m;
    m.id = r.u16();
    const quint16 flags = r.u16();
    m.isResponse = flags & 0x8000;
    const int qd = r.u16();
    // Answer, authority and additional records share one format and are read as a single run. The
    // order in which the three reads are evaluated does not matter to their sum.
    const int rr = r.u16() + r.u16() + r.u16();
    if (!r.ok())
        return std::nullopt;
    for (int i = 0; i < qd; ++i) {
        Question q;
        q.name = r.name();
        q.type = r.u16();
        r.u16();
        if (!r.ok())
            return std::nullopt;
        m.questions << q;
    }
    for (int i = 0; i < rr; ++i) {
        Record rec;
        rec.name = r.name();
        rec.type = r.u16();
        r.u16(); // class and cache-flush bit
        rec.ttl = r.u32();
        const int len = r.u16();
        // Checking the whole data length here keeps the later seek(end) inside the datagram.
        if (!r.ok() || !r.has(len))
            return std::nullopt;
        const int end = r.pos() + len;
        switch (rec.type) {
        case PTR:
            rec.target = r.name();
            break;
        case SRV:
            r.u16(); // priority
            r.u16(); // weight
            rec.port = r.u16();
            rec.target = r.name();
            break;
        case TXT:
            while (r.ok() && r.pos() < end) {
                // Each entry has its own length byte. "fn=TV" gives key "fn" and value "TV", an
                // entry without '=' gets a null value, and "=x" is skipped for its empty key. The
                // first entry of a repeated key wins.
                const QByteArray entry = r.bytes(r.u8());
                const int eq = entry.indexOf('=');
                const QString key = QString::fromUtf8(eq < 0 ? entry : entry.left(eq)).toLower();
                if (!key.isEmpty() && !rec.txt.contains(key))
                    rec.txt.insert(key, eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1)));
            }
            break;
        case A:
            // With another length the address stays null, and take() ignores the record.
            if (len == 4)
                rec.address = QHostAddress(r.u32());
            break;
        default:
            break;
        }
        // A name or entry that ran past its own record means the lengths contradict each other.
        if (!r.ok() || r.pos() > end)
            return std::nullopt;
        // Skips data left unread, including that of record types not handled above.
        r.seek(end);
        m.records << rec;
    }
    return m;
}

bool sameName(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// Makes a case-insensitive map key. The NUL separator keeps the single label "a.b" distinct from
// the two labels "a" and "b", which a dot would not.
QString nameKey(const QStringList &name)
{
    QStringList lower;
    for (const QString &l : name)
        lower << l.toLower();
    return lower.join(QChar(0));
}
} // namespace Dns

namespace {
const QStringList kServiceType = {QStringLiteral("_googlecast"), QStringLiteral("_tcp"), QStringLiteral("local")};
const QHostAddress kGroup(QStringLiteral("224.0.0.251"));
constexpr quint16 kPort = 5353;

// An instance name is one label in front of the service type, four labels in all.
bool isInstanceOfService(const QStringList &name)
{
    return name.size() == kServiceType.size() + 1 && Dns::sameName(name.mid(1), kServiceType);
}

// What is known so far of one announced instance. The optionals tell a record not yet seen from
// one that was seen but empty.
struct Service {
    QString instance;                // the instance label as announced
    std::optional<QStringList> host; // SRV target
    quint16 port = 0;
    std::optional<QMap<QString, QString>> txt;
    bool resolved = false;
    QHostAddress address; // frozen at resolution
    quint16 resolvedPort = 0;
};

// Holds the socket and everything learned during one browse. _order lists the keys of resolved
// services, and _addresses is kept apart from _services because an address may arrive before the
// SRV record that names its host.
class Browser {
public:
    QList<ChromecastDevice> devices() const
    {
        QList<ChromecastDevice> out;
        for (const QString &key : _order) {
            const Service &s = _services[key];
            // The display name is worked out at this point, so a TXT record that came after
            // resolution still counts. Without one, the instance label is shown.
            out << ChromecastDevice {s.instance,
                                     chromecastDisplayName(s.instance, s.txt.value_or(QMap<QString, QString> {})),
                                     s.address, s.resolvedPort};
        }
        return out;
    }

    void start()
    {
        _socket = std::make_unique<QUdpSocket>();
        // Shared with any other responder or browser on this machine (avahi, other apps).
        if (!_socket->bind(QHostAddress::AnyIPv4, kPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
            // Port 5353 is taken exclusively: ask from an own port; responders answer such
            // queries by unicast.
            _socket = std::make_unique<QUdpSocket>();
            if (!_socket->bind(QHostAddress::AnyIPv4, 0))
                throw DiscoveryError(_socket->errorString());
        }
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            const auto f = iface.flags();
            if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning)
                || !(f & QNetworkInterface::CanMulticast))
                continue;
            bool hasIpv4 = false;
            for (const QNetworkAddressEntry &e : iface.addressEntries())
                hasIpv4 |= e.ip().protocol() == QAbstractSocket::IPv4Protocol;
            if (!hasIpv4)
                continue;
            // Joined on each usable interface, since a receiver may be reachable through just one
            // of them.
            _socket->joinMulticastGroup(kGroup, iface);
            _interfaces << iface;
        }
        QObject::connect(_socket.get(), &QUdpSocket::readyRead, [this] { read(); });
        query({{kServiceType, Dns::PTR}});
    }

    // Sent again now and then: the first query or its answers can be lost.
    void requery()
    {
        // The PTR question is always repeated to find new instances. An address can be asked for
        // only after an SRV record has named the host.
        QList<Dns::Question> qs {{kServiceType, Dns::PTR}};
        for (const Service &s : std::as_const(_services)) {
            const QStringList name = QStringList {s.instance} + kServiceType;
            if (!s.host)
                qs.append({name, Dns::SRV});
            if (!s.txt)
                qs.append({name, Dns::TXT});
            if (s.host && !_addresses.contains(Dns::nameKey(*s.host)))
                qs.append({*s.host, Dns::A});
        }
        query(qs);
    }

private:
    void query(const QList<Dns::Question> &questions)
    {
        const QByteArray q = Dns::buildQuery(questions);
        // With no usable interface found, the system's default route for multicast is used.
        if (_interfaces.isEmpty()) {
            _socket->writeDatagram(q, kGroup, kPort);
            return;
        }
        for (const QNetworkInterface &iface : std::as_const(_interfaces)) {
            // A multicast datagram leaves through the one interface set on the socket, so it is
            // set anew before each send.
            _socket->setMulticastInterface(iface);
            _socket->writeDatagram(q, kGroup, kPort);
        }
    }

    void read()
    {
        // One readyRead may stand for several waiting datagrams, so the queue is emptied.
        while (_socket->hasPendingDatagrams()) {
            const QNetworkDatagram d = _socket->receiveDatagram();
            const auto m = Dns::parse(d.data());
            // Queries from other programs arrive at the same group and port, so only responses are
            // used.
            if (!m || !m->isResponse)
                continue;
            take(*m);
        }
    }

    // Finds or creates the entry under the lower-case label. The spelling first seen is kept for
    // display and for later queries.
    Service &service(const QString &instance)
    {
        const QString key = instance.toLower();
        auto it = _services.find(key);
        if (it == _services.end())
            it = _services.insert(key, Service {instance});
        return *it;
    }

    // Creates instances from PTR records first, then stores details, and resolves last, so the
    // order of records within a datagram is irrelevant. SRV and TXT records also create an
    // instance if no PTR record has come.
    void take(const Dns::Message &m)
    {
        for (const Dns::Record &r : m.records) {
            if (r.type == Dns::PTR && Dns::sameName(r.name, kServiceType) && isInstanceOfService(r.target))
                service(r.target.first());
        }
        for (const Dns::Record &r : m.records) {
            if (r.type == Dns::SRV && isInstanceOfService(r.name)) {
                Service &s = service(r.name.first());
                // Until resolution a newer SRV record replaces the older one; afterwards host and
                // port stay fixed. For TXT and address records the first one is kept.
                if (!s.resolved) {
                    s.host = r.target;
                    s.port = r.port;
                }
            } else if (r.type == Dns::TXT && isInstanceOfService(r.name)) {
                Service &s = service(r.name.first());
                if (!s.txt)
                    s.txt = r.txt;
            } else if (r.type == Dns::A && !r.address.isNull()) {
                const QString key = Dns::nameKey(r.name);
                if (!_addresses.contains(key))
                    _addresses.insert(key, r.address);
            }
        }
        // All services are looked at again, because an address in this datagram may complete one
        // announced earlier. Those resolved together are appended in key order.
        for (auto it = _services.begin(); it != _services.end(); ++it) {
            Service &s = *it;
            if (s.resolved || !s.host || s.port == 0)
                continue;
            const auto a = _addresses.constFind(Dns::nameKey(*s.host));
            if (a == _addresses.cend())
                continue;
            s.resolved = true;
            s.address = *a;
            s.resolvedPort = s.port;
            _order << it.key();
        }
    }

    std::unique_ptr<QUdpSocket> _socket;
    QList<QNetworkInterface> _interfaces;
    QMap<QString, Service> _services;
    QMap<QString, QHostAddress> _addresses;
    QStringList _order;
};
} // namespace

namespace ChromecastDiscovery {
// Waits out the full duration even if devices turn up early, then returns those resolved by then.
// A DiscoveryError from start() reaches the awaiting caller.
QCoro::Task<QList<ChromecastDevice>> browse(std::chrono::milliseconds duration)
{
    auto browser = std::make_shared<Browser>();
    browser->start();
    QTimer requery;
    // The timer is started only after start() has made the socket, and its handler shares
    // ownership of the browser.
    QObject::connect(&requery, &QTimer::timeout, [browser] { browser->requery(); });
    Clock::start(requery, std::chrono::milliseconds(1000));
    co_await Clock::delay(duration);
    requery.stop();
    co_return browser->devices();
}
} // namespace ChromecastDiscovery
