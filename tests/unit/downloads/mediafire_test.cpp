#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/mediafire_service.h"
#include "support/async.h"
#include "support/https_test_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

void setDomain(const QString &domain)
{
    auto v = AppConfig::builtIn();
    v.mediafireDomain = domain;
    AppConfig::overrideForTesting(v);
}

QByteArray page(const QByteArray &buttonAttributes)
{
    return "<!DOCTYPE html><html><head><title>f</title></head><body><div>"
           "<a class=\"x\" " + buttonAttributes + " id=\"downloadButton\">Download</a></div></body></html>";
}

QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&s, uLong(data.size())) + 32), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

class MediafireTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        AppConfig::resetForTesting();
        CertPinning::resetForTesting();
    }
};

TEST_F(MediafireTest, ShareLinksAreRecognisedByTheirParsedHost)
{
    setDomain(QStringLiteral("mediafire.com"));
    const struct {
        const char *url;
        bool share;
    } cases[] = {
        {"https://www.mediafire.com/file/abc/movie.mp4/file", true},
        {"https://mediafire.com/file/abc", true},
        {"http://app.mediafire.com/x", true},
        {"https://WWW.MEDIAFIRE.COM/file/abc", true}, // host names have no case
        {"https://evil.example/?next=mediafire.com", false},
        {"https://evil.example/mediafire.com/file", false},
        {"https://mediafire.com.evil.example/file", false},
        {"https://notmediafire.com/file", false},
        {"https://user@evil.example/mediafire.com", false},
        {"ftp://mediafire.com/file", false},
        {"file:///tmp/mediafire.com", false},
        {"mediafire.com/file/abc", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediafireService::isMediafireUrl(QString::fromUtf8(c.url)), c.share) << c.url;

    // The reference backend's stand-in: a host with a port and a path prefix.
    setDomain(QStringLiteral("127.0.0.1:8443/share/"));
    EXPECT_TRUE(MediafireService::isMediafireUrl(QStringLiteral("https://127.0.0.1:8443/share/sample-1.mp4")));
    EXPECT_FALSE(MediafireService::isMediafireUrl(QStringLiteral("https://127.0.0.1:8443/media/videos/sample-1.mp4")));
    EXPECT_FALSE(MediafireService::isMediafireUrl(QStringLiteral("https://127.0.0.1:9000/share/sample-1.mp4")));
    EXPECT_FALSE(MediafireService::isMediafireUrl(QStringLiteral("https://evil.example/127.0.0.1:8443/share/x")));
}

TEST_F(MediafireTest, PageLinkRules)
{
    setDomain(QStringLiteral("mediafire.com"));
    const QString pageUrl = QStringLiteral("https://www.mediafire.com/file/abc/movie.mp4/file");
    auto b64 = [](const char *text) { return QByteArray(text).toBase64(); };
    const struct {
        const char *name;
        QByteArray attributes;
        std::optional<QString> link;
    } cases[] = {
        {"scrambled https download host", "data-scrambled-url=\"" + b64("https://download1234.mediafire.com/x/movie.mp4") + "\" href=\"#\"",
         QStringLiteral("https://download1234.mediafire.com/x/movie.mp4")},
        {"scrambled plain http", "data-scrambled-url=\"" + b64("http://download1234.mediafire.com/x.mp4") + "\" href=\"https://download1.mediafire.com/y\"",
         std::nullopt},
        {"scrambled foreign host", "data-scrambled-url=\"" + b64("https://download.attacker.example/x.mp4") + "\" href=\"https://download1.mediafire.com/y\"",
         std::nullopt},
        {"scrambled host not starting with download", "data-scrambled-url=\"" + b64("https://cdn.mediafire.com/download/x.mp4") + "\"",
         std::nullopt},
        {"scrambled bad base64", "data-scrambled-url=\"@@not base64@@\" href=\"https://download1.mediafire.com/y\"", std::nullopt},
        {"scrambled bad utf-8", "data-scrambled-url=\"" + QByteArray("https://download1.mediafire.com/\xff\xfe").toBase64() + "\"",
         std::nullopt},
        {"empty scrambled, absolute href", "data-scrambled-url=\"\" href=\"https://download2.mediafire.com/abc/movie.mp4\"",
         QStringLiteral("https://download2.mediafire.com/abc/movie.mp4")},
        {"relative href resolved against the page", "href=\"/download/abc/movie.mp4\"",
         QStringLiteral("https://www.mediafire.com/download/abc/movie.mp4")},
        {"href on another host", "href=\"https://download.attacker.example/movie.mp4\"", std::nullopt},
        {"href with another scheme", "href=\"file:///home/user/download.mp4\"", std::nullopt},
        {"href over plain http", "href=\"http://download2.mediafire.com/movie.mp4\"", std::nullopt},
        {"href without the word", "href=\"https://www.mediafire.com/file/abc\"", std::nullopt},
        {"neither attribute", "class=\"y\"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediafireService::linkFromPage(page(c.attributes), pageUrl), c.link) << c.name;

    EXPECT_EQ(MediafireService::linkFromPage("<html><body><a href=\"https://download1.mediafire.com/x\">x</a></body></html>", pageUrl),
              std::nullopt);
    // The first element with the id wins, at any depth.
    EXPECT_EQ(MediafireService::linkFromPage("<html><body><section><p><span id=\"downloadButton\" href=\"https://download1.mediafire.com/first\"></span></p></section>"
                                             "<a id=\"downloadButton\" href=\"https://download1.mediafire.com/second\"></a></body></html>",
                                             pageUrl),
              QStringLiteral("https://download1.mediafire.com/first"));
}

TEST_F(MediafireTest, ResolvesOverHttpsWithExactlyTheFiveHeaders)
{
    HttpsTestServer server;
    CertPinning::setExtraTrustForTesting({server.certificate()});
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    const QString direct = server.url(QStringLiteral("/download/movie.mp4"));

    const QByteArray html = page("href=\"" + direct.toUtf8() + "\"");
    server.route("GET", "/share/plain", {200, {{"Content-Type", "text/html; charset=utf-8"}}, html});
    server.route("GET", "/share/gzip", {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, compress(html, 15 + 16)});
    server.route("GET", "/share/deflate", {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, compress(html, 15)});
    server.route("GET", "/share/rawdeflate", {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, compress(html, -15)});
    server.route("GET", "/share/badgzip", {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, "not gzip"});
    // A Turkish page in its own character set: the link sits after text that is not UTF-8.
    const QByteArray latin5 = "<html><body><p>\xdd\xe7" "erik \xfe\xf0</p><a id=\"downloadButton\" href=\"/share/../download/\xe7.mp4\">x</a></body></html>";
    server.route("GET", "/share/latin5", {200, {{"Content-Type", "text/html; charset=ISO-8859-9"}}, latin5});
    server.route("GET", "/share/404", {404, {{"Content-Type", "text/html"}}, html});
    server.route("GET", "/share/500", {500, {{"Content-Type", "text/html"}}, html});
    server.route("GET", "/share/204", {204, {}, {}});
    server.route("GET", "/share/moved", {302, {{"Location", server.url("/share/plain").toUtf8()}}, {}});

    auto resolve = [&](const char *path) {
        return runTask(MediafireService::extractVideoUrl(server.url(QString::fromUtf8(path))));
    };
    EXPECT_EQ(resolve("/share/plain"), direct);
    EXPECT_EQ(resolve("/share/gzip"), direct);
    EXPECT_EQ(resolve("/share/deflate"), direct);
    EXPECT_EQ(resolve("/share/rawdeflate"), direct);
    EXPECT_EQ(resolve("/share/moved"), direct);
    EXPECT_EQ(resolve("/share/latin5"), server.url(QStringLiteral("/download/%C3%A7.mp4")));
    EXPECT_EQ(resolve("/share/badgzip"), std::nullopt);
    EXPECT_EQ(resolve("/share/404"), std::nullopt);
    EXPECT_EQ(resolve("/share/500"), std::nullopt);
    EXPECT_EQ(resolve("/share/204"), std::nullopt);
    EXPECT_EQ(resolve("/share/missing"), std::nullopt);
    // Not a share link: nothing is fetched.
    server.clearRequests();
    EXPECT_EQ(resolve("/media/plain"), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());

    resolve("/share/plain");
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().constFirst();
    EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.5");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(request.header("Connection").toLower(), "keep-alive");
    EXPECT_EQ(request.header("Upgrade-Insecure-Requests"), "1");
    QList<QByteArray> names;
    for (const auto &h : request.headers)
        names << h.first.toLower();
    names.removeAll("host");
    names.removeAll("user-agent"); // the HTTP library's own, not the program's
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"accept", "accept-encoding", "accept-language", "connection",
                                        "upgrade-insecure-requests"}));
    EXPECT_FALSE(request.header("User-Agent").contains("Tesmora"));
}

TEST_F(MediafireTest, AnUntrustedCertificateGivesNothing)
{
    HttpsTestServer server; // nobody trusts its certificate
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    server.route("GET", "/share/plain", {200, {{"Content-Type", "text/html"}},
                                         page("href=\"" + server.url("/download/x.mp4").toUtf8() + "\"")});
    EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url(QStringLiteral("/share/plain")))), std::nullopt);
}

} // namespace
