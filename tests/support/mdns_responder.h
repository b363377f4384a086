/*
 * Runs a Python script as a child process, handing it the services as one compact JSON argument,
 * and reports success only once the script has printed "ready". The destructor asks it to end by
 * closing its standard input.
 */
#pragma once
// The mDNS responder (python3-zeroconf) announcing receivers for the length of a test.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

struct MdnsResponder {
    QProcess process;

    // services: [{"name", "port", "txt": {...}, "address"?, "host"?}, ...]
    bool start(const QJsonArray &services)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(TESMORA_SOURCE_DIR "/tests/support/mdns_responder.py"),
                       QString::fromUtf8(QJsonDocument(services).toJson(QJsonDocument::Compact))});
        if (!process.waitForStarted(5000))
            return false;
        QByteArray out;
        // The output is collected because "ready" may arrive split over two reads; the 15 s limit
        // holds for each wait, not for the whole loop.
        while (!out.contains("ready")) {
            if (!process.waitForReadyRead(15000))
                return false;
            out += process.readAllStandardOutput();
        }
        return true;
    }
    ~MdnsResponder()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};
