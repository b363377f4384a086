#include "utils/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>
#include <algorithm>

namespace {

// Without a bound of its own a reply's network thread reads on ahead of its reader as fast as
// the data comes, however much of it is refused.
constexpr qint64 readAhead = 1024 * 1024;

bool announcesMoreThan(QNetworkReply *reply, qint64 maxBytes)
{
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && length > maxBytes;
}

// A reply that was aborted or closed (a picture its view no longer wants) is no longer open, and
// Qt warns at every read of it.
QByteArray readWhatIsLeft(QNetworkReply *reply)
{
    return reply->isOpen() ? reply->readAll() : QByteArray();
}

// Stands in for a reply whose reader takes the whole body at the end: it reads the inner reply as
// the bytes come and fails, instead of finishing, once they pass the cap.
class CappedReply : public QNetworkReply {
public:
    CappedReply(QNetworkReply *inner, qint64 maxBytes) : QNetworkReply(inner->parent()), _inner(inner), _max(maxBytes)
    {
        inner->setParent(this);
        inner->setReadBufferSize(readAhead);
        setRequest(inner->request());
        setOperation(inner->operation());
        setUrl(inner->url());
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        connect(inner, &QNetworkReply::metaDataChanged, this, [this] {
            copyMetaData();
            if (announcesMoreThan(_inner, _max))
                refuse();
            else
                Q_EMIT metaDataChanged();
        });
        connect(inner, &QNetworkReply::readyRead, this, [this] {
            const QByteArray chunk = readWhatIsLeft(_inner);
            if (isFinished())
                return;
            if (chunk.size() > _max - _body.size()) {
                refuse();
                return;
            }
            _body += chunk;
            Q_EMIT readyRead();
        });
        connect(inner, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (!isFinished())
                Q_EMIT downloadProgress(received, total);
        });
        connect(inner, &QNetworkReply::finished, this, [this] {
            if (isFinished())
                return;
            copyMetaData();
            _body += readWhatIsLeft(_inner);
            if (_body.size() > _max) {
                refuse();
                return;
            }
            if (_inner->error() != NoError) {
                setError(_inner->error(), _inner->errorString());
                Q_EMIT errorOccurred(_inner->error());
            }
            setFinished(true);
            Q_EMIT finished();
        });
    }

    void abort() override
    {
        if (!isFinished())
            _inner->abort();
    }
    // As a network reply's close: the transfer ends, and the reply finishes as cancelled.
    void close() override
    {
        if (!isFinished())
            _inner->close();
        QNetworkReply::close();
    }
    qint64 bytesAvailable() const override { return _body.size() + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, _body.size());
        std::copy_n(_body.constData(), n, data);
        _body.remove(0, n);
        return n;
    }

private:
    void copyMetaData()
    {
        for (const auto &[name, value] : _inner->rawHeaderPairs())
            setRawHeader(name, value);
        for (const auto attribute :
             {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
              QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::SourceIsFromCacheAttribute}) {
            const QVariant value = _inner->attribute(attribute);
            if (value.isValid())
                setAttribute(attribute, value);
        }
    }

    void refuse()
    {
        _body = QByteArray();
        _inner->disconnect(this);
        _inner->abort();
        setError(UnknownContentError, QStringLiteral("Answer larger than %1 bytes").arg(_max));
        setFinished(true);
        Q_EMIT errorOccurred(UnknownContentError);
        Q_EMIT finished();
    }

    QNetworkReply *_inner;
    qint64 _max;
    QByteArray _body;
};

} // namespace

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBytes) : _state(std::make_shared<State>()), _reply(reply)
{
    _state->maxBytes = maxBytes;
    reply->setReadBufferSize(readAhead);
    // The slots only touch the shared state (the owner may be gone), and abort from the event
    // loop, not from inside the reply's own signal: aborting finishes the reply, and the
    // coroutine waiting for that would run on inside it. A reply that finishes first fails in
    // takeBody().
    const auto refuse = [](QNetworkReply *r, State &state) {
        if (state.tooLarge)
            return;
        state.tooLarge = true;
        state.body = QByteArray();
        QTimer::singleShot(0, r, [r] { r->abort(); });
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state = _state, refuse] {
        if (announcesMoreThan(reply, state->maxBytes))
            refuse(reply, *state);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state = _state, refuse] {
        const QByteArray chunk = readWhatIsLeft(reply);
        if (state->tooLarge)
            return; // dropped while the abort is on its way
        if (chunk.size() > state->maxBytes - state->body.size()) {
            refuse(reply, *state);
            return;
        }
        state->body += chunk;
    });
}

QNetworkReply *BoundedReply::capped(QNetworkReply *reply, qint64 maxBytes)
{
    return new CappedReply(reply, maxBytes);
}

QByteArray BoundedReply::takeBody()
{
    if (_state->tooLarge)
        return {};
    if (_reply) {
        const QByteArray rest = readWhatIsLeft(_reply);
        if (rest.size() > _state->maxBytes - _state->body.size()) {
            _state->tooLarge = true;
            _state->body = QByteArray();
            return {};
        }
        _state->body += rest;
    }
    return std::move(_state->body);
}
