#pragma once
// A D-Bus session bus of the test's own, in a folder under the test's HOME: it starts on demand only
// the services the test puts in servicesDir(), never the machine's (tests/support/private-bus-config).
#include "support/async.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct PrivateBus {
    QTemporaryDir dir {QDir::homePath() + QStringLiteral("/bus-XXXXXX")};
    QProcess daemon;
    QString address;
    // `environment`: the daemon's (and so the services' it starts).
    explicit PrivateBus(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess config;
        config.start(QStringLiteral(TESMORA_SOURCE_DIR "/tests/support/private-bus-config"), {dir.path()});
        if (!config.waitForFinished(10000) || config.exitCode() != 0)
            return;
        const QString file = QString::fromUtf8(config.readAllStandardOutput()).trimmed();
        daemon.setProcessEnvironment(environment);
        daemon.start("dbus-daemon", {"--config-file=" + file, "--nofork", "--print-address=1"});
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
    // Where a test puts the .service files of what the bus may start.
    QString servicesDir() const { return dir.filePath(QStringLiteral("services")); }
};
