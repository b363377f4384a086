#pragma once
#include "services/core/cert_pinning.h"
#include "support/async.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

// Waits until no backend request is running and what their answers set off has run. A request
// the program has started by then has reached the server: use it before asserting that none was.
inline bool waitForBackendIdle(int timeoutMs = 5000)
{
    const auto idle = [] {
        if (!CertPinning::isInitialized())
            return true;
        // The client parents every reply it makes.
        for (auto *reply : CertPinning::client()->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
            if (reply->isRunning())
                return false;
        return true;
    };
    QDeadlineTimer deadline(timeoutMs);
    // An answer may set off the next request: done once settling starts none.
    for (;;) {
        // A request is only made once the client's trust store is read (on a worker thread).
        if (CertPinning::isInitialized())
            runTask(CertPinning::ready(), int(deadline.remainingTime()));
        settle();
        if (idle())
            return true;
        if (!waitUntil(idle, int(deadline.remainingTime())))
            return false;
    }
}
