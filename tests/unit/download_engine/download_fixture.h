#pragma once
#include "services/downloads/download_service.h"
#include "support/async.h"
#include "support/file_host.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QByteArray sampleBytes(int size, quint32 seed = 7)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(out.data()), size / 4);
    for (int i = size / 4 * 4; i < size; ++i)
        out[i] = char(i);
    return out;
}

inline QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One isolated engine, a folder for its files and a loopback file host.
class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/Tesmora/Downloads");
        QDir().mkpath(folder);
        engine = DownloadService::createIsolated(dir.path() + QStringLiteral("/Documents/downloads.json"));
        Clock::setTimeScale(0.01); // the 5 s waits take 50 ms
        // The silence limit would take 300 ms at that scale, less than a loaded machine may pause
        // the test: a server that is only late would count as silent. Tests of silence set theirs.
        engine->setSilenceLimitForTesting(std::chrono::seconds(60));
    }
    void TearDown() override
    {
        engine->dispose();
        waitUntil([&] { return engine->isIdle(); }, 10000);
        spinFor(20);
        Clock::setTimeScale(1.0);
        Clock::setNow({});
    }

    QString add(const QString &url, const QString &name = QStringLiteral("film.mp4"),
                const QString &type = QStringLiteral("movie"))
    {
        QString id = runTask(engine->addDownload(QStringLiteral("Film"), url, QString(), type, std::nullopt,
                                                 std::nullopt, folder + QLatin1Char('/') + name));
        follow(id);
        return id;
    }
    // Serves `data` as /v.mp4, `dripBytes` every 10 ms, and starts its download: a transfer still
    // running when the test acts on it.
    QString addDripping(const QByteArray &data, int dripBytes)
    {
        host.addFile("/v.mp4", data);
        host.faults().dripBytes = dripBytes;
        host.faults().dripIntervalMs = 10;
        return add(host.url("/v.mp4"));
    }
    // True once more than `bytes` of the download are in its file.
    bool waitOnDisk(const QString &id, qint64 bytes)
    {
        const QString path = engine->record(id)->savePath();
        return waitUntil([&] { return QFileInfo(path).size() > bytes; });
    }
    // Collects every published record of the id.
    void follow(const QString &id)
    {
        QObject::connect(engine->getDownloadStream(id), &DownloadUpdateStream::update, engine.get(),
                         [this, id](DownloadItemPtr r) { published[id].append(r); });
    }
    DownloadStatus status(const QString &id) const { return engine->record(id)->status(); }
    bool waitStatus(const QString &id, DownloadStatus s, int ms = 15000)
    {
        return waitUntil([&] { return engine->record(id) && status(id) == s && !engine->isTransferRunning(id); }, ms);
    }
    QByteArray listFile() const { return readAllOf(engine->listFilePath()); }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<DownloadService> engine;
    FileHost host;
    QHash<QString, QList<DownloadItemPtr>> published;
};
