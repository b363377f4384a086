// Picture answers go through the toolkit's network access, which holds each one whole until it
// is decoded: past the cap the transfer is aborted, in every framing.
#include "support/async.h"
#include "support/https_test_server.h"
#include "support/test_environment.h"
#include "toolkit/network_images.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlNetworkAccessManagerFactory>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

namespace {

class NetworkImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.addCaCertificate(server.certificate());
        NetworkImages::setSslConfiguration(trusting);
        env.onRestore([] { NetworkImages::setSslConfiguration(QSslConfiguration::defaultConfiguration()); });
    }

    // The reply once it has finished; each address is new, so no answer comes from the cache.
    std::unique_ptr<QNetworkReply> fetch(HttpsTestServer::Response response)
    {
        const QString path = QStringLiteral("/p/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.route("GET", path.toLatin1(), response);
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(server.url(path)))));
        bool finished = false;
        QObject::connect(reply.get(), &QNetworkReply::finished, [&] { finished = true; });
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return reply;
    }

    TestEnvironment env;
    HttpsTestServer server;
    std::unique_ptr<QNetworkAccessManager> manager {NetworkImages::factory()->create(nullptr)};
};

TEST_F(NetworkImagesTest, APictureAnswerPastTheCapIsAborted)
{
    using Framing = HttpsTestServer::Framing;
    const QByteArray overCap(NetworkImages::maximumPictureBytes + 1, 'x');
    for (const Framing framing : {Framing::ContentLength, Framing::Chunked, Framing::UntilClose}) {
        SCOPED_TRACE(int(framing));
        const auto reply = fetch({200, {}, overCap, 0, HttpsTestServer::Drop::None, framing});
        EXPECT_EQ(reply->error(), QNetworkReply::UnknownContentError);
        EXPECT_TRUE(reply->readAll().isEmpty());
    }
    // Below it the picture arrives as sent, with its status and headers.
    const QByteArray picture(100000, 'p');
    const auto reply
        = fetch({200, {{"Content-Type", "image/png"}}, picture, 0, HttpsTestServer::Drop::None, Framing::Chunked});
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), "image/png");
    EXPECT_EQ(reply->readAll(), picture);
    // A failed request still fails.
    EXPECT_EQ(fetch({404, {}, "no", 0, HttpsTestServer::Drop::None})->error(), QNetworkReply::ContentNotFoundError);
}

} // namespace
