#pragma once
// A D-Bus session bus of the test's own (dbus-daemon --session), for services a test stands up.
#include "support/async.h"

#include <QProcess>
#include <QString>

struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus()
    {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted())
            return;
        waitUntil([&] { return daemon.canReadLine(); }, 5000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
};
