#pragma once
// A network answer held in memory up to a cap. Past the cap (an announced Content-Length at once,
// else the running total of its bytes) the answer fails and what had arrived is dropped.
#include <QByteArray>
#include <QPointer>
#include <memory>

class QNetworkReply;

class BoundedReply {
public:
    // Reads the body of `reply` as it arrives; past the cap the reply is aborted and tooLarge()
    // says why.
    BoundedReply(QNetworkReply *reply, qint64 maxBytes);

    // For a reply that someone else reads once it has finished: the reply to hand them instead,
    // which holds the body read so far and, past the cap, finishes with
    // QNetworkReply::UnknownContentError while `reply` is aborted. It owns `reply`.
    static QNetworkReply *capped(QNetworkReply *reply, qint64 maxBytes);

    bool tooLarge() const { return _state->tooLarge; }
    // The body read so far and whatever the reply still holds.
    QByteArray takeBody();

private:
    struct State {
        qint64 maxBytes = 0;
        QByteArray body;
        bool tooLarge = false;
    };

    std::shared_ptr<State> _state;
    QPointer<QNetworkReply> _reply;
};
