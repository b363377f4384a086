#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/mediafire_service.h"
#include "support/async.h"
#include "support/https_test_server.h"

#include <QElapsedTimer>
#include <QFile>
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
           "<a class=\"x\" "
           + buttonAttributes + " id=\"downloadButton\">Download</a></div></body></html>";
}

QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream s {};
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

// gzip of `size` zero bytes, made in pieces (the zeros are never held whole).
QByteArray gzipOfZeros(qint64 size)
{
    z_stream s {};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        if (s.avail_in == 0 && left > 0) {
            const qint64 n = std::min<qint64>(left, zeros.size());
            s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            s.avail_in = uInt(n);
            left -= n;
        }
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_out = reinterpret_cast<Bytef *>(buffer);
        s.avail_out = sizeof buffer;
        deflate(&s, flush);
        out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    } while (!(flush == Z_FINISH && s.avail_out != 0));
    deflateEnd(&s);
    return out;
}

// The process's peak memory since the last reset, in KiB.
long peakRssKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeakRss()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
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
        {"scrambled https download host",
         "data-scrambled-url=\"" + b64("https://download1234.mediafire.com/x/movie.mp4") + "\" href=\"#\"",
         QStringLiteral("https://download1234.mediafire.com/x/movie.mp4")},
        {"scrambled plain http",
         "data-scrambled-url=\"" + b64("http://download1234.mediafire.com/x.mp4")
             + "\" href=\"https://download1.mediafire.com/y\"",
         std::nullopt},
        {"scrambled foreign host",
         "data-scrambled-url=\"" + b64("https://download.attacker.example/x.mp4")
             + "\" href=\"https://download1.mediafire.com/y\"",
         std::nullopt},
        {"scrambled host not starting with download",
         "data-scrambled-url=\"" + b64("https://cdn.mediafire.com/download/x.mp4") + "\"", std::nullopt},
        {"scrambled bad base64", "data-scrambled-url=\"@@not base64@@\" href=\"https://download1.mediafire.com/y\"",
         std::nullopt},
        {"scrambled bad utf-8",
         "data-scrambled-url=\"" + QByteArray("https://download1.mediafire.com/\xff\xfe").toBase64() + "\"",
         std::nullopt},
        {"empty scrambled, absolute href",
         "data-scrambled-url=\"\" href=\"https://download2.mediafire.com/abc/movie.mp4\"",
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

    EXPECT_EQ(MediafireService::linkFromPage(
                  "<html><body><a href=\"https://download1.mediafire.com/x\">x</a></body></html>", pageUrl),
              std::nullopt);
    // The first element with the id wins, at any depth.
    EXPECT_EQ(MediafireService::linkFromPage(
                  "<html><body><section><p><span id=\"downloadButton\" "
                  "href=\"https://download1.mediafire.com/first\"></span></p></section>"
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
    server.route("GET", "/share/gzip",
                 {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, compress(html, 15 + 16)});
    server.route("GET", "/share/deflate",
                 {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, compress(html, 15)});
    server.route("GET", "/share/rawdeflate",
                 {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "deflate"}}, compress(html, -15)});
    server.route("GET", "/share/badgzip",
                 {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, "not gzip"});
    // A Turkish page in its own character set: the link sits after text that is not UTF-8.
    const QByteArray latin5
        = "<html><body><p>\xdd\xe7"
          "erik \xfe\xf0</p><a id=\"downloadButton\" href=\"/share/../download/\xe7.mp4\">x</a></body></html>";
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
    EXPECT_EQ(names, (QList<QByteArray> {"accept", "accept-encoding", "accept-language", "connection",
                                         "upgrade-insecure-requests"}));
    EXPECT_FALSE(request.header("User-Agent").contains("Tesmora"));
}

// Hostile share pages: deeply nested, inflating far beyond their size, or simply huge. Each is
// answered in well under a second with no link, and without the memory it asks for.
TEST_F(MediafireTest, HostilePagesGiveNothingQuicklyAndInBoundedMemory)
{
    HttpsTestServer server;
    CertPinning::setExtraTrustForTesting({server.certificate()});
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    const QByteArray button = "<a id=\"downloadButton\" href=\"" + server.url("/download/x.mp4").toUtf8() + "\">x</a>";
    auto nested = [&](int depth, const QByteArray &open, const QByteArray &close) {
        return "<html><body>" + open.repeated(depth) + button + close.repeated(depth) + "</body></html>";
    };
    const QByteArray deep = nested(100000, "<div>", "</div>");
    ASSERT_GT(deep.size(), 1'100'000);
    const QByteArray deepSmall = nested(30000, "<div>", "</div>"); // under the size limit: refused by its depth
    ASSERT_LT(deepSmall.size(), 400'000);
    const QByteArray bomb = gzipOfZeros(qint64(1) << 30);
    ASSERT_LT(bomb.size(), 1'100'000);
    struct Case {
        const char *name;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    };
    const QList<Case> cases = {
        {"100,000 nested divs", "/share/deep", {{"Content-Type", "text/html"}}, deep},
        {"100,000 nested divs, compressed",
         "/share/deepgz",
         {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}},
         compress(deep, 15 + 16)},
        {"30,000 nested divs", "/share/deepsmall", {{"Content-Type", "text/html"}}, deepSmall},
        {"nested spans closed by end tags of no open element",
         "/share/misnested",
         {{"Content-Type", "text/html"}},
         nested(20000, "<span></b>", "</span>")},
        {"nesting hidden after a script's upper-case end tag",
         "/share/script",
         {{"Content-Type", "text/html"}},
         "<script>var a;</SCRIPT>" + deepSmall},
        {"nested tables",
         "/share/tables",
         {{"Content-Type", "text/html"}},
         QByteArray("<table><tr><td>").repeated(10000) + button},
        {"unclosed links",
         "/share/links",
         {{"Content-Type", "text/html"}},
         QByteArray("<a>x").repeated(50000) + button},
        {"a flat 1.5 MB page",
         "/share/flat",
         {{"Content-Type", "text/html"}},
         "<html><body>" + QByteArray("<div>x</div>").repeated(130000) + button},
        {"1 GiB of zeros in a 1 MB gzip body",
         "/share/bomb",
         {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}},
         bomb},
        {"a 6 MB page",
         "/share/huge",
         {{"Content-Type", "text/html"}},
         "<html><body>" + QByteArray(6 << 20, 'a') + button},
    };
    for (const Case &c : cases)
        server.route("GET", c.path, {200, c.headers, c.body});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetPeakRss();
        const long before = peakRssKb();
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url(QString::fromLatin1(c.path)))), std::nullopt);
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_LT(peakRssKb() - before, 50 * 1024) << "peak grew by " << (peakRssKb() - before) / 1024 << " MiB";
        // The player's resolution reads the same page text through the same parser.
        if (!c.headers.contains({"Content-Encoding", "gzip"}) && c.body.size() < (2 << 20)) {
            took.restart();
            EXPECT_EQ(MediafireService::linkFromPage(c.body, server.url("/share/x")), std::nullopt);
            EXPECT_LT(took.elapsed(), 1000);
        }
    }
    // A page nested as deep as real pages are still gives its link.
    for (int depth : {50, 250}) {
        SCOPED_TRACE(depth);
        EXPECT_EQ(MediafireService::linkFromPage(nested(depth, "<div><p>", "</p></div>"), server.url("/share/x")),
                  server.url("/download/x.mp4"));
    }
    EXPECT_EQ(MediafireService::linkFromPage("<html><body><ul>"
                                                 + QByteArray("<li><b>x</b><img src=a><br>").repeated(12000) + "</ul>"
                                                 + button + "</body></html>",
                                             server.url("/share/x")),
              server.url("/download/x.mp4"));
}

TEST_F(MediafireTest, AnUntrustedCertificateGivesNothing)
{
    HttpsTestServer server; // nobody trusts its certificate
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    server.route(
        "GET", "/share/plain",
        {200, {{"Content-Type", "text/html"}}, page("href=\"" + server.url("/download/x.mp4").toUtf8() + "\"")});
    EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url(QStringLiteral("/share/plain")))), std::nullopt);
}

} // namespace
