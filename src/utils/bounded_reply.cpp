#include "utils/bounded_reply.h"

#include <QNetworkReply>
#include <QTimer>

void BoundedReply::refuse(QNetworkReply *reply, State &state)
{
    if (state.tooLarge)
        return;
    state.tooLarge = true;
    state.body = QByteArray();
    // Not from inside the reply's own signal: aborting finishes the reply, and whoever waits for
    // that may drop the reply (and this state's owner) before the signal has returned.
    QTimer::singleShot(0, reply, [reply] { reply->abort(); });
}

void BoundedReply::guardLength(QNetworkReply *reply, const std::shared_ptr<State> &state)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > state->maxBytes)
            refuse(reply, *state);
    });
}

BoundedReply::BoundedReply(QNetworkReply *reply, qint64 maxBytes) : _state(std::make_shared<State>()), _reply(reply)
{
    _state->maxBytes = maxBytes;
    guardLength(reply, _state);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state = _state] {
        const QByteArray chunk = reply->readAll();
        if (state->tooLarge)
            return; // dropped while the abort is on its way
        if (chunk.size() > state->maxBytes - state->body.size()) {
            refuse(reply, *state);
            return;
        }
        state->body += chunk;
    });
}

void BoundedReply::watch(QNetworkReply *reply, qint64 maxBytes)
{
    auto state = std::make_shared<State>();
    state->maxBytes = maxBytes;
    guardLength(reply, state);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state](qint64 received, qint64) {
        if (received > state->maxBytes)
            refuse(reply, *state);
    });
}

QByteArray BoundedReply::takeBody()
{
    if (_state->tooLarge)
        return {};
    if (_reply) {
        const QByteArray rest = _reply->readAll();
        if (rest.size() > _state->maxBytes - _state->body.size()) {
            _state->tooLarge = true;
            _state->body = QByteArray();
            return {};
        }
        _state->body += rest;
    }
    return std::move(_state->body);
}
