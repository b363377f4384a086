#include "services/core/cert_pinning.h"
#include "services/core/secure_http.h"

#include "support/async.h"
#include "support/backend_idle.h"
#include "utils/errors.h"
#include "transport_fixture.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

TEST_F(TransportTest, BeforeInitEveryCallFailsWithStateErrorAndNoConnection)
{
    CertPinning::resetForTesting();
    server->route("GET", "/movies/top10", HttpsTestServer::json("[]"));
    const QString expected = QStringLiteral("Bad state: CertPinning.init() henüz çağrılmadı!");

    try {
        CertPinning::client();
        FAIL() << "client() before init";
    } catch (const StateError &e) {
        EXPECT_EQ(errorText(e), expected);
    }
    for (bool post : {false, true}) {
        try {
            const QUrl uri(server->url("/movies/top10"));
            if (post)
                runTask(SecureHttp::post(uri, "{}", {{"Content-Type", "application/json"}}));
            else
                runTask(SecureHttp::get(uri, {{"Content-Type", "application/json"}}));
            FAIL() << "request before init";
        } catch (const StateError &e) {
            EXPECT_EQ(errorText(e), expected);
        }
    }
    settle(); // both threw before any I/O
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(TransportTest, TrustStoreKeepsSystemRootsAndAddsTheEmbeddedCertificate)
{
    const auto cas = CertPinning::sslConfiguration().caCertificates();
    const auto system = QSslConfiguration::systemCaCertificates();
    ASSERT_FALSE(system.isEmpty());
    for (const auto &root : system)
        ASSERT_TRUE(cas.contains(root)) << root.subjectDisplayName().toStdString();
    EXPECT_TRUE(cas.contains(server->certificate()));
    EXPECT_EQ(CertPinning::sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST_F(TransportTest, EmbeddedCertificateIsTrustedOverTheSharedClient)
{
    server->setStrict(false); // unsigned on purpose
    server->route("GET", "/movies/top10", HttpsTestServer::json("[]"));
    // Even a request built by hand on the shared client carries the backend trust store.
    QNetworkReply *reply = CertPinning::client()->get(QNetworkRequest(QUrl(server->url("/movies/top10"))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    reply->deleteLater();
}

// A certificate the trust store cannot verify is refused with an exception, once: no prompt,
// no fallback, no second attempt.
TEST_F(TransportTest, UnverifiableServerIsRefusedWithoutRetry)
{
    struct Case {
        const char *name;
        HttpsTestServer::Identity identity;
    };
    const Case cases[] = {
        {"self-signed, neither public nor embedded", HttpsTestServer::Identity::selfSigned()},
        // Embedded, but issued for another host: the embedded certificate adds trust, it does not
        // switch off the host-name check.
        {"embedded but for another host", HttpsTestServer::Identity::selfSigned("other.test", "DNS:other.test")},
    };
    for (const auto &c : cases) {
        HttpsTestServer other(c.identity);
        other.route("GET", "/movies/top10", HttpsTestServer::json("[]"));
        if (std::string(c.name).starts_with("embedded")) {
            CertPinning::setExtraTrustForTesting({c.identity.certificate});
            runTask(CertPinning::init());
        }
        try {
            runTask(SecureHttp::get(QUrl(other.url("/movies/top10")), {{"X-API-KEY", kApiKey}}));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const HttpTransportError &e) {
            EXPECT_EQ(e.code(), QNetworkReply::SslHandshakeFailedError) << c.name;
        }
        ASSERT_TRUE(waitForBackendIdle()) << c.name; // a second attempt would be running or done
        EXPECT_EQ(other.connectionCount(), 1) << c.name;
        EXPECT_TRUE(other.requests().isEmpty()) << c.name;
    }
}

TEST_F(TransportTest, PublicRootsStayTrustedBesideTheEmbeddedCertificate)
{
    const QString cert = qEnvironmentVariable("TESMORA_PLATFORM_ROOT_SERVER_CERT");
    const QString key = qEnvironmentVariable("TESMORA_PLATFORM_ROOT_SERVER_KEY");
    if (cert.isEmpty())
        GTEST_SKIP() << "needs a test platform root (ctest runs this under with-platform-root.sh)";

    HttpsTestServer publicServer(HttpsTestServer::Identity::fromFiles(cert, key));
    publicServer.route("GET", "/ok", HttpsTestServer::json("[]"));
    server->route("GET", "/ok", HttpsTestServer::json("[]"));
    EXPECT_EQ(runTask(SecureHttp::get(QUrl(publicServer.url("/ok")), {})).statusCode, 200);
    EXPECT_EQ(runTask(SecureHttp::get(QUrl(server->url("/ok")), {{"X-API-KEY", kApiKey}})).statusCode, 200);
}

// The shared client (and the HTTP thread it runs) must never outlive the application: one let go
// with deleteLater() after the last event loop stayed alive into the process's static teardown.
TEST_F(TransportTest, EverySharedClientEndsWithTheApplicationAtTheLatest)
{
    runTask(CertPinning::init());
    QPointer<QNetworkAccessManager> first = CertPinning::client();
    runTask(CertPinning::init()); // replaced: let go on a later turn, or with the application
    QPointer<QNetworkAccessManager> second = CertPinning::client();
    CertPinning::resetForTesting();
    for (QNetworkAccessManager *client : {first.data(), second.data()}) {
        if (client) {
            EXPECT_NE(client->parent(), nullptr) << "owned, to be deleted with the application at the latest";
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull() && second.isNull());
    EXPECT_FALSE(CertPinning::isInitialized());
}
