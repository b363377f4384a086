/*
 * Checks how SecureHttp signs requests and how it carries them to a loopback HTTPS server. The
 * signing tests call its static functions directly and compare headers or signatures with known or
 * recomputed values. The wire tests set a route on the fixture's server, run a get or post to its
 * end with runTask, then look at the answer, the error or the request as the server recorded it.
 * The route has to be set before the call that needs it. Tests that need a known timestamp pin the
 * environment's clock; those about stalled answers shrink the time limit instead.
 */
#include "services/core/secure_http.h"

#include "support/async.h"
#include "transport_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

namespace {

// A fixed clock for setNow. The value ends in 123 ms, so a timestamp cut to whole seconds would
// not match.
QDateTime fixedTime()
{
    return QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
}

// Keeps the order and spelling of the entries, which a lookup by name cannot show.
QStringList names(const HttpHeaders &h)
{
    QStringList out;
    for (const auto &e : h)
        out << e.first;
    return out;
}

} // namespace

// ---- signing ----------------------------------------------------------------------------------

TEST_F(TransportTest, SignatureIsHmacOfTimestampMethodPathAndBodyDigest)
{
    // Reference values computed outside Qt (Python hmac/hashlib) with the fixture's secret.
    struct Case {
        QString body, method, path, ts;
        const char *expected;
    };
    // The first case signs an empty body; the second has letters outside ASCII, so a body digested
    // in another encoding gives another signature.
    const Case cases[] = {
        {QString(), "GET", "/movies/top10", "1700000000000",
         "9d74c011faf1540fd86e7eaf931acfd9bf6a79f623c6260488b3d0670276306f"},
        {QStringLiteral(R"({"ad":"Şükrü Çağ"})"), "POST", "/login", "1700000000123",
         "e61c84cb5d6e390779e0c805a99871fa098f7f79695ea58c80525f12d1b56853"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecureHttp::_sign(c.body, c.method, c.path, c.ts), QString::fromLatin1(c.expected))
            << c.path.toStdString();
}

TEST_F(TransportTest, NonceIs32LowerHexAndFresh)
{
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString n = SecureHttp::_generateNonce();
        ASSERT_TRUE(hex32.match(n).hasMatch()) << n.toStdString();
        seen.insert(n);
    }
    // A set drops repeats, so 200 entries mean that no nonce came twice.
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(TransportTest, SignedHeadersCopyCallerMapThenSetFourInOrder)
{
    env.setNow(fixedTime);
    // Two entries carry names that signing sets itself, one in another letter case and one with a
    // stale value. Both must be replaced where they stand, not sent a second time.
    const HttpHeaders caller {{"Content-Type", "application/json"},
                              {"user-agent", "Mozilla/5.0"},
                              {"X-API-KEY", kApiKey},
                              {"X-Timestamp", "1"}};
    const HttpHeaders before = caller;
    const QUrl uri(server->url("/search?q=a&page=1"));

    const HttpHeaders out = SecureHttp::signedHeaders(caller, "get", uri);

    EXPECT_EQ(caller, before); // the caller's map is not changed
    // Replaced entries keep their place; new ones are appended in the fixed order.
    EXPECT_EQ(names(out),
              (QStringList {"Content-Type", "User-Agent", "X-API-KEY", "X-Timestamp", "X-Nonce", "X-Signature"}));
    EXPECT_EQ(out.value("X-Timestamp"), QStringLiteral("1700000000123"));
    EXPECT_EQ(out.value("User-Agent"), QStringLiteral("Tesmora/1.0 (Windows; Zavik)"));
    // Signed path is the bare path; GET signs the empty body; the method is upper-cased.
    EXPECT_EQ(out.value("X-Signature"), SecureHttp::_sign(QString(), "GET", "/search", "1700000000123"));
}

TEST_F(TransportTest, SignedPathIsThePathAsTheUriCarriesIt)
{
    env.setNow(fixedTime);
    // The escapes must survive: decoded, the path would be "/search/a bç" and its signature a
    // different one. The query is left out of the signed text.
    const QUrl uri(server->url("/search/a%20b%C3%A7?q=x"));
    const HttpHeaders out = SecureHttp::signedHeaders({}, "GET", uri);
    EXPECT_EQ(out.value("X-Signature"), SecureHttp::_sign(QString(), "GET", "/search/a%20b%C3%A7", "1700000000123"));
}

TEST_F(TransportTest, SameMillisecondSharesTimestampNotNonce)
{
    env.setNow(fixedTime);
    const auto a = SecureHttp::signedHeaders({}, "GET", QUrl(server->url("/x")));
    const auto b = SecureHttp::signedHeaders({}, "GET", QUrl(server->url("/x")));
    EXPECT_EQ(a.value("X-Timestamp"), b.value("X-Timestamp"));
    // The signature covers body, method, path and timestamp but not the nonce, so these two
    // requests have equal signatures and the nonce alone tells them apart.
    EXPECT_NE(a.value("X-Nonce"), b.value("X-Nonce"));
}

// ---- on the wire ------------------------------------------------------------------------------

TEST_F(TransportTest, GetWithQuerySignsBarePathAndSendsHeadersAsGiven)
{
    server->route("GET", "/search", HttpsTestServer::json(R"({"ok":true})"));
    const HttpResponse r = runTask(
        SecureHttp::get(QUrl(server->url("/search?q=a&page=1")),
                        {{"Content-Type", "application/json"}, {"X-API-KEY", kApiKey}, {"User-Agent", "caller/1"}}));

    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.body, QByteArray(R"({"ok":true})"));
    // ASSERT ends the test here when nothing arrived, because first() needs a list that is not
    // empty.
    ASSERT_EQ(server->requests().size(), 1);
    const auto &req = server->requests().first();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/search");
    EXPECT_EQ(req.query, "q=a&page=1");
    EXPECT_EQ(req.signatureValid, true);                       // recomputed by the server over the bare path
    EXPECT_EQ(req.header("Content-Type"), "application/json"); // a GET keeps it unchanged
    EXPECT_EQ(req.header("User-Agent"), "Tesmora/1.0 (Windows; Zavik)");
    EXPECT_TRUE(req.body.isEmpty());
}

TEST_F(TransportTest, ConcurrentRequestsInOneMillisecondDifferOnlyInNonce)
{
    env.setNow(fixedTime);
    server->route("GET", "/movies/top10", HttpsTestServer::json("[]"));
    const QUrl uri(server->url("/movies/top10"));
    // The lambda is kept in a named variable because the coroutine reads its captures through the
    // lambda object, which must live until the task ends.
    auto both = [&]() -> QCoro::Task<void> {
        // A QCoro task starts running when it is called, so both requests are under way before the
        // first co_await.
        auto a = SecureHttp::get(uri, {{"X-API-KEY", kApiKey}});
        auto b = SecureHttp::get(uri, {{"X-API-KEY", kApiKey}});
        co_await std::move(a);
        co_await std::move(b);
    };
    runTask(both());
    ASSERT_EQ(server->requests().size(), 2);
    const auto &x = server->requests()[0];
    const auto &y = server->requests()[1];
    EXPECT_EQ(x.header("X-Timestamp"), "1700000000123");
    EXPECT_EQ(x.header("X-Timestamp"), y.header("X-Timestamp"));
    EXPECT_NE(x.header("X-Nonce"), y.header("X-Nonce"));
    EXPECT_TRUE(*x.signatureValid && *y.signatureValid);
}

TEST_F(TransportTest, PostSendsUtf8BytesItSigned)
{
    server->route("POST", "/login", HttpsTestServer::json("{}"));
    const QString body = QStringLiteral(R"({"email":"çağrı@örnek.com","password":"Şifre1ğü"})");
    runTask(SecureHttp::post(QUrl(server->url("/login")), body,
                             {{"Content-Type", "application/json"}, {"X-API-KEY", kApiKey}}));
    ASSERT_EQ(server->requests().size(), 1);
    const auto &req = server->requests().first();
    EXPECT_EQ(req.body, body.toUtf8());
    EXPECT_EQ(req.signatureValid, true); // digest taken over exactly these bytes
    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(TransportTest, PostAddsCharsetOnlyWhenNoneIsNamed)
{
    server->route("POST", "/x", HttpsTestServer::json("{}"));
    struct Case {
        std::optional<QString> given;
        QByteArray sent;
    };
    // A charset that is already named keeps its exact spelling. Another parameter such as
    // format=flowed does not count as one, so the charset is added after it. With no header given,
    // the type sent is text/plain.
    const Case cases[] = {
        {QStringLiteral("application/json"), "application/json; charset=utf-8"},
        {QStringLiteral("application/json;charset=UTF-8"), "application/json;charset=UTF-8"},
        {QStringLiteral("text/plain; format=flowed"), "text/plain; format=flowed; charset=utf-8"},
        {std::nullopt, "text/plain; charset=utf-8"},
    };
    for (const auto &c : cases) {
        HttpHeaders h {{"X-API-KEY", kApiKey}};
        // Set in lower case here and read back as "Content-Type", so the match must ignore case.
        if (c.given)
            h.set("content-type", *c.given);
        runTask(SecureHttp::post(QUrl(server->url("/x")), "{}", h));
        EXPECT_EQ(server->requests().last().header("Content-Type"), c.sent) << c.sent.toStdString();
    }
}

TEST_F(TransportTest, AnyStatusComesBackWithRawBytesAndHeaders)
{
    // The length 15 takes in the 14 written bytes and the literal's closing zero. The body thus
    // holds invalid UTF-8 and a NUL, which a detour through a text type would alter.
    const QByteArray raw("\xff\xfe not utf-8 \xc3", 15);
    for (int status : {201, 204, 401, 404, 500, 503}) {
        // HTTP allows no body on a 204, so that status is given, and expected to return, an empty
        // one.
        HttpsTestServer::Response resp {status,
                                        {{"Content-Type", "text/html; charset=ISO-8859-9"}, {"X-Extra", "1"}},
                                        status == 204 ? QByteArray() : raw,
                                        0,
                                        HttpsTestServer::Drop::None};
        server->route("GET", "/s", resp);
        const HttpResponse r = runTask(SecureHttp::get(QUrl(server->url("/s")), {{"X-API-KEY", kApiKey}}));
        EXPECT_EQ(r.statusCode, status);
        EXPECT_EQ(r.body, resp.body) << status;
        EXPECT_EQ(r.header("content-type"), "text/html; charset=ISO-8859-9");
        EXPECT_EQ(r.header("X-EXTRA"), "1");
    }
    EXPECT_EQ(server->requests().size(), 6); // one request each, nothing retried on a bad status
}

TEST_F(TransportTest, TransportFailuresThrow)
{
    struct Case {
        const char *name;
        HttpsTestServer::Drop drop;
    };
    for (const auto &c : {Case {"dropped before answer", HttpsTestServer::Drop::BeforeResponse},
                          Case {"dropped mid-body", HttpsTestServer::Drop::MidBody}}) {
        // The 4000 bytes give the mid-body case something to cut. Status 200 shows that a good
        // status line does not turn a cut answer into a success.
        server->route("GET", "/d", HttpsTestServer::Response {200, {}, QByteArray(4000, 'x'), 0, c.drop});
        EXPECT_THROW(runTask(SecureHttp::get(QUrl(server->url("/d")), {{"X-API-KEY", kApiKey}})), HttpTransportError)
            << c.name;
    }
    // Nothing listening on the port any more.
    const QString closed = server->url("/d");
    // The address is copied first because url() needs the server. TearDown resets the pointer
    // again, which does nothing on an empty one.
    server.reset();
    EXPECT_THROW(runTask(SecureHttp::get(QUrl(closed), {})), HttpTransportError);
}

TEST_F(TransportTest, TimeoutFailsAStalledRequestAndIsOffByDefault)
{
    env.scaleTime(0.01); // 30 s -> 300 ms
    // The answer waits 3000 ms, ten times the scaled limit, so only the limit can end the call
    // within the 2500 ms checked below.
    server->route("GET", "/slow", HttpsTestServer::Response {200, {}, "[]", 3000, HttpsTestServer::Drop::None});
    QElapsedTimer t;
    t.start();
    try {
        runTask(SecureHttp::get(QUrl(server->url("/slow")), {{"X-API-KEY", kApiKey}}, SecureHttp::contentTimeout));
        FAIL() << "a stalled request must fail";
    } catch (const HttpTransportError &e) {
        EXPECT_EQ(e.code(), QNetworkReply::TimeoutError);
    }
    EXPECT_LT(t.elapsed(), 2500);

    // Without a limit the same slow answer arrives.
    server->route("GET", "/slow", HttpsTestServer::Response {200, {}, "[]", 600, HttpsTestServer::Drop::None});
    // 600 ms is twice the scaled limit of 300 ms, so the answer arriving at all shows that no
    // limit was applied.
    EXPECT_EQ(runTask(SecureHttp::get(QUrl(server->url("/slow")), {{"X-API-KEY", kApiKey}})).body, "[]");
}

// An answer one byte past the cap fails in every framing, and fails at once when its
// Content-Length says so before any body; an answer of exactly the cap arrives whole.
TEST_F(TransportTest, AnswersPastTheSizeCapFail)
{
    using Framing = HttpsTestServer::Framing;
    const qint64 cap = SecureHttp::maxAnswerBytes;
    const QByteArray overCap(cap + 1, ' ');
    struct Case {
        const char *what;
        HttpsTestServer::Response response;
    };
    const QList<Case> cases = {
        {"content length", {200, {}, overCap, 0, HttpsTestServer::Drop::None, Framing::ContentLength}},
        {"chunked", {200, {}, overCap, 0, HttpsTestServer::Drop::None, Framing::Chunked}},
        {"until the close", {200, {}, overCap, 0, HttpsTestServer::Drop::None, Framing::UntilClose}},
        {"an error page", {500, {}, overCap, 0, HttpsTestServer::Drop::None, Framing::Chunked}},
        // Only the header: the body never comes, so only the header can fail it.
        {"content length above the cap, no body",
         {200, {{"Content-Length", QByteArray::number(cap + 1)}}, {}, 0, HttpsTestServer::Drop::None}},
    };
    env.scaleTime(0.1); // the limit below: 3 s
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server->route("GET", "/big", c.response);
        try {
            const HttpResponse r = runTask(
                SecureHttp::get(QUrl(server->url("/big")), {{"X-API-KEY", kApiKey}}, SecureHttp::contentTimeout));
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << r.statusCode << ", " << r.body.size() << " bytes";
        } catch (const HttpTransportError &e) {
            EXPECT_EQ(errorText(e), "Exception: Sunucu yanıtı çok büyük");
            // The code separates the causes: if the announced length were ignored, the case
            // without a body would end in another error, such as a timeout.
            EXPECT_EQ(e.code(), QNetworkReply::UnknownContentError);
        }
    }
    // A chunked answer does not state its total size up front, so this tests the running count at
    // its edge: cap bytes pass where cap + 1 failed.
    server->route("GET", "/big", {200, {}, QByteArray(cap, ' '), 0, HttpsTestServer::Drop::None, Framing::Chunked});
    EXPECT_EQ(runTask(SecureHttp::get(QUrl(server->url("/big")), {{"X-API-KEY", kApiKey}})).body.size(), cap);
}
