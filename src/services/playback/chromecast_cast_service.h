#pragma once
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "services/playback/chromecast_discovery.h"
#include "utils/errors.h"

// The receiver did not answer in time.
class TimeoutException : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// Sends the title that is playing to a receiver on the local network. Static operations only.
class ChromecastCastService {
public:
    static const QString kTimeoutMessage; // "TV yanıt vermedi. Aynı Wi‑Fi ve Chromecast açık mı?"

    // A 7 s browse (program clock); devices in the order resolved, one per service name.
    static QCoro::Task<QList<ChromecastDevice>> discover();
    // Launches the default media receiver on the device and loads the URL there. Completes once
    // LOAD has been sent (the connection then stays open for the receiver to go on playing); a
    // failure or the 25 s time-out closes the connection and raises.
    static QCoro::Task<void> playUrlOnDevice(ChromecastDevice device, QString url, QString title);
    static QString guessContentType(const QString &url);

    // Connections left open by successful casts (each goes away when its receiver closes it).
    static int openConnectionCount();
};
