#pragma once
// A network answer held in memory up to a cap. Past the cap (an announced Content-Length at once,
// else the running total of its bytes) the reply is aborted and tooLarge() says why; what had
// arrived is dropped.
#include <QByteArray>
#include <QPointer>
#include <memory>

class QNetworkReply;

class BoundedReply {
public:
    // Reads the body as it arrives, so the reply holds no more than one delivery at a time.
    BoundedReply(QNetworkReply *reply, qint64 maxBytes);

    // Only watches the count, for a reply that someone else reads once it has finished.
    static void watch(QNetworkReply *reply, qint64 maxBytes);

    bool tooLarge() const { return _state->tooLarge; }
    // The body read so far and whatever the reply still holds.
    QByteArray takeBody();

private:
    struct State {
        qint64 maxBytes = 0;
        QByteArray body;
        bool tooLarge = false;
    };
    static void guardLength(QNetworkReply *reply, const std::shared_ptr<State> &state);
    static void refuse(QNetworkReply *reply, State &state);

    std::shared_ptr<State> _state;
    QPointer<QNetworkReply> _reply;
};
