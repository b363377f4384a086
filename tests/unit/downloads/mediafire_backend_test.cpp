/*
 * Follows a share link through a running backend: a file is placed in its media folder, the share
 * page is resolved to a direct link, and that link is fetched to compare the bytes. The backend
 * must be up first, because its port and certificate feed the process-wide configuration and trust
 * that the resolver uses. Both are put back at the end.
 */
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/mediafire_service.h"
#include "support/async.h"
#include "support/backend_process.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The reference backend's file-host stand-in: its share page resolves to its direct link, which
// serves the file, through the same trust store as the backend client.
TEST(MediafireBackend, SharePageResolvesToTheServedFile)
{
    QTemporaryDir media;
    ASSERT_TRUE(QDir(media.path()).mkpath(QStringLiteral("videos")));
    QFile file(media.filePath(QStringLiteral("videos/sample-1.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();

    BackendProcess::Options options;
    options.mediaDir = media.path();
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start()) << backend.errorString().toStdString();

    CertPinning::setExtraTrustForTesting(QSslCertificate::fromData(backend.certPem()));
    runTask(CertPinning::init());
    auto values = AppConfig::builtIn();
    // The domain setting carries the port and path prefix, so links under /share/ count as share
    // links and the /download/ link they lead to does not.
    values.mediafireDomain = QStringLiteral("127.0.0.1:%1/share/").arg(backend.port());
    AppConfig::overrideForTesting(values);

    const QString share = backend.baseUrl() + QStringLiteral("/share/sample-1.mp4");
    ASSERT_TRUE(MediafireService::isMediafireUrl(share));
    const auto direct = runTask(MediafireService::extractVideoUrl(share));
    ASSERT_EQ(direct, backend.baseUrl() + QStringLiteral("/download/sample-1.mp4"));
    // A share page for a name that has no file gives no link.
    EXPECT_EQ(runTask(MediafireService::extractVideoUrl(backend.baseUrl() + QStringLiteral("/share/none.mp4"))),
              std::nullopt);

    QNetworkRequest request {QUrl(*direct)};
    // Without this configuration the request would not carry the extra trust set above.
    request.setSslConfiguration(CertPinning::sslConfiguration());
    std::unique_ptr<QNetworkReply> reply(CertPinning::client()->get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->readAll(), "0123456789");

    AppConfig::resetForTesting();
    CertPinning::resetForTesting();
}
