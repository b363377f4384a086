#pragma once
// A loopback host that answers each request of a path with exact bytes, for answers no honest
// server sends: the n-th request of a path gets the n-th answer of its script (the last one
// again once the script is used up), then the connection is closed. Plain or TLS (the process's
// standard test identity). "%SELF%" and "%OTHER%" in an answer become this host's base URL and
// the one set with setOther(); an answer ending in "%HOLD%" leaves its connection open, one
// ending in "%RAGGED%" is followed by a TCP close without TLS close_notify.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>

class ScriptedHost : public QTcpServer {
public:
    struct Request {
        QByteArray path;
        QByteArray range;
        QByteArray ifRange;
    };

    explicit ScriptedHost(bool tls);
    QString baseUrl() const;
    QString url(const QByteArray &path) const { return baseUrl() + QString::fromLatin1(path); }
    void script(const QByteArray &path, QList<QByteArray> answers) { _scripts.insert(path, std::move(answers)); }
    void setOther(const QString &baseUrl) { _other = baseUrl.toLatin1(); }
    const QList<Request> &requests() const { return _requests; }
    int requestCount(const QByteArray &path) const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);

    bool _tls;
    QByteArray _other;
    QHash<QByteArray, QList<QByteArray>> _scripts;
    QHash<QByteArray, int> _served;
    QHash<QTcpSocket *, QByteArray> _buffers;
    QList<Request> _requests;
};
