// The download engine against the reference backend's file host over HTTPS: the share page is
// resolved to the direct link, the body arrives byte-equal, and a held partial file is completed
// with a byte range that the backend answers.
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/download_service.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DownloadsBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work = new QTemporaryDir;
        QDir().mkpath(work->path() + "/media/videos");
        clip = QByteArray(24 << 20, Qt::Uninitialized);
        QRandomGenerator gen(5);
        gen.fillRange(reinterpret_cast<quint32 *>(clip.data()), clip.size() / 4);
        QFile f(work->path() + "/media/videos/clip.mp4");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(clip);
        f.close();
        BackendProcess::Options options;
        options.generateMedia = false;
        options.mediaDir = work->path() + "/media";
        backend = new BackendProcess(options);
        ASSERT_TRUE(backend->start()) << backend->errorString().toStdString();
        // The engine trusts the platform's defaults; the test adds the backend's certificate there.
        trustOnThePlatform(backend->certPem());
        // Share pages are fetched through the backend client's trust store; the share host is a setting.
        CertPinning::setExtraTrustForTesting(QSslCertificate::fromData(backend->certPem()));
        runTask(CertPinning::init());
        auto values = AppConfig::builtIn();
        values.mediafireDomain = QStringLiteral("127.0.0.1:%1/share/").arg(backend->port());
        AppConfig::overrideForTesting(values);
    }
    static void TearDownTestSuite()
    {
        AppConfig::resetForTesting();
        CertPinning::resetForTesting();
        delete backend;
        delete work;
    }
    void SetUp() override
    {
        engine = DownloadService::createIsolated(dir.path() + "/downloads.json");
        Clock::setTimeScale(0.01);
        // Not 300 ms (the scaled limit): a backend paused by a loaded machine is not silent.
        engine->setSilenceLimitForTesting(std::chrono::seconds(60));
    }
    void TearDown() override
    {
        engine->dispose();
        waitUntil([&] { return engine->isIdle(); });
        Clock::setTimeScale(1.0);
    }
    bool waitDone(const QString &id)
    {
        return waitUntil([&] { return !engine->isTransferRunning(id); }, 60000);
    }

    static inline QTemporaryDir *work = nullptr;
    static inline BackendProcess *backend = nullptr;
    static inline QByteArray clip;
    QTemporaryDir dir;
    std::unique_ptr<DownloadService> engine;
};

} // namespace

TEST_F(DownloadsBackend, SharePageIsResolvedAndTheFileArrivesWhole)
{
    const QString share = backend->baseUrl() + "/share/clip.mp4";
    const QString folder = runTask(engine->getDownloadDirectory());
    const QString id
        = runTask(engine->addDownload("Klip", share, "", "movie", std::nullopt, std::nullopt,
                                      folder + "/" + engine->generateFileName("Klip", "movie", std::nullopt)));
    ASSERT_TRUE(waitDone(id));
    const auto rec = engine->record(id);
    ASSERT_EQ(rec->status(), DownloadStatus::completed) << rec->errorMessage().value_or("").toStdString();
    EXPECT_EQ(rec->totalSize(), clip.size());
    EXPECT_EQ(readAllOf(rec->savePath()), clip);
    EXPECT_TRUE(rec->savePath().endsWith("/Tesmora/Downloads/Klip.mp4"));
}

TEST_F(DownloadsBackend, HeldPartialFileResumesWithARangeTheBackendAnswers)
{
    const QString target = dir.path() + "/clip.mp4";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(clip.left(1 << 20));
    }
    const QString id = runTask(engine->addDownload("Klip", backend->baseUrl() + "/download/clip.mp4", "", "movie",
                                                   std::nullopt, std::nullopt, target));
    ASSERT_TRUE(waitDone(id));
    ASSERT_EQ(engine->record(id)->status(), DownloadStatus::completed)
        << engine->record(id)->errorMessage().value_or("").toStdString();
    EXPECT_EQ(readAllOf(target), clip);
    // The whole file's size (from Content-Range), not the part that was left.
    EXPECT_EQ(engine->record(id)->totalSize(), clip.size());
}
