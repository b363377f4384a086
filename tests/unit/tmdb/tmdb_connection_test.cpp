/*
 * Checks TmdbConnection on its own, below the service: which address it connects to, how it reads
 * a body and how it reports a failure. The tests steer name lookup through the fixture's hosts map
 * and read back from lookups which address families were asked for, in order. Each fake server
 * gets its handler before the request runs, because the handler decides the reply.
 */
#include "tmdb_test_env.h"

namespace {

TmdbRequestOptions apiOptions()
{
    using namespace std::chrono_literals;
    return TmdbRequestOptions {{{"Connection", "close"}}, 25s, 25s};
}

QUrl urlFor(const QString &host, quint16 port)
{
    return QUrl(QStringLiteral("https://%1:%2/3").arg(host).arg(port));
}

TEST_F(TmdbTest, ConnectsToTheFirstIPv4AddressElseToTheFirstOfAnyFamily)
{
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"ok":true})"); });
    // Nothing listens on ::1 at this port: only the IPv4 address can answer.
    hosts[QStringLiteral("tmdb.test")]
        = {QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress(QHostAddress::LocalHost)};
    EXPECT_EQ(runTask(TmdbConnection::get(urlFor("tmdb.test", server.port()), "/3/x", apiOptions())).statusCode, 200);
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups.first().second, QAbstractSocket::IPv4Protocol);

    // A host with only an IPv6 address is reached there, with TLS checked against its name.
    TmdbFakeServer v6;
    // The certificate names v6.test as well as tmdb.test, so the host check can pass here.
    // GTEST_SKIP leaves the test, after the IPv4 checks above have run.
    if (!v6.start(QHostAddress(QHostAddress::LocalHostIPv6), &trustedCertificate()))
        GTEST_SKIP() << "no IPv6 loopback here";
    v6.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"v6":true})"); });
    hosts[QStringLiteral("v6.test")] = {QHostAddress(QHostAddress::LocalHostIPv6)};
    lookups.clear();
    const TmdbHttpResponse r = runTask(TmdbConnection::get(urlFor("v6.test", v6.port()), "/3/x", apiOptions()));
    EXPECT_EQ(r.body, R"({"v6":true})");
    // The IPv4 lookup filters ::1 out and comes back empty, so index 1 holds the fallback lookup.
    ASSERT_EQ(lookups.size(), 2);
    EXPECT_EQ(lookups.at(1).second, QAbstractSocket::AnyIPProtocol);
    ASSERT_EQ(v6.requests.size(), 1);
    EXPECT_EQ(v6.requests.first().header("Host"), "v6.test:" + QByteArray::number(v6.port()));
}

TEST_F(TmdbTest, TheSystemResolverIsUsedWithoutTheSeam)
{
    // An empty function takes the place of the resolver that SetUp installed, so localhost is
    // looked up outside the hosts map.
    TmdbConnection::setResolverForTesting({});
    TmdbFakeServer plain;
    ASSERT_TRUE(plain.start(QHostAddress::LocalHost, nullptr));
    plain.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"ok":1})"); });
    const QUrl url(QStringLiteral("http://localhost:%1/3").arg(plain.port()));
    EXPECT_EQ(runTask(TmdbConnection::get(url, "/3/x", apiOptions())).body, R"({"ok":1})");
}

TEST_F(TmdbTest, AnUnresolvableHostFailsWithHostLookupFailedAndIsRetried)
{
    try {
        runTask(TmdbConnection::pickAddress(QStringLiteral("nowhere.test")));
        ADD_FAILURE() << "resolved";
    } catch (const TmdbHttpError &e) {
        EXPECT_EQ(e.message(), "Host lookup failed: nowhere.test");
        EXPECT_EQ(e.kind(), TmdbFailureKind::ConnectionError);
    }
    env.scaleTime(0.01);
    lookups.clear();
    // Each attempt looks the host up again. attempts() counts IPv4 lookups only, so an attempt's
    // any-family lookup does not raise the 3.
    const TMDBService tmdb(TmdbSettings {QUrl(QStringLiteral("https://nowhere.test/3")), kTestApiKey});
    EXPECT_THROW(runTask(tmdb.getCredits(1, true)), TmdbHttpError);
    EXPECT_EQ(attempts(), 3);
}

TEST_F(TmdbTest, ReadsEveryBodyFramingAndRejectsATruncatedOne)
{
    const QByteArray body = R"({"results":[{"name":"a long enough body to need several chunks"}]})";
    struct Case {
        const char *what;
        TmdbFakeReply::Framing framing;
    };
    for (const Case &c : {Case {"content length", TmdbFakeReply::Framing::ContentLength},
                          Case {"chunked", TmdbFakeReply::Framing::Chunked},
                          Case {"up to the close", TmdbFakeReply::Framing::CloseDelimited}}) {
        SCOPED_TRACE(c.what);
        server.setHandler([&](const TmdbFakeRequest &) {
            TmdbFakeReply reply = TmdbFakeReply::json(body);
            reply.framing = c.framing;
            return reply;
        });
        const TmdbHttpResponse r
            = runTask(TmdbConnection::get(urlFor("tmdb.test", server.port()), "/3/x", apiOptions()));
        EXPECT_EQ(r.statusCode, 200);
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    }

    // A Content-Length longer than what arrives before the close.
    server.setHandler([&](const TmdbFakeRequest &) {
        TmdbFakeReply reply = TmdbFakeReply::json(body);
        // This framing leaves the length out, so the 999 put in through contentType is the one the
        // client sees. The body has only 66 bytes, so the close comes 933 bytes early.
        reply.framing = TmdbFakeReply::Framing::CloseDelimited;
        reply.contentType = "application/json\r\nContent-Length: 999";
        return reply;
    });
    try {
        runTask(TmdbConnection::get(urlFor("tmdb.test", server.port()), "/3/x", apiOptions()));
        ADD_FAILURE() << "truncated body accepted";
    } catch (const TmdbHttpError &e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Connection closed while receiving data")))
            << e.message().toStdString();
    }
}

} // namespace
