/*
 * Tests how a share link becomes a direct download link, from functions on plain strings up to
 * whole fetches over TLS. Link recognition and page reading run without a network; the other tests
 * start a local HTTPS server and resolve links through it after CertPinning::init(), with its
 * certificate trusted except where its refusal is the point. The domain that marks a share link is
 * a process-wide setting, so setDomain() comes before the calls that depend on it and the fixture
 * puts it back. The zlib helpers make compressed bodies, and the /proc helpers measure how far
 * memory rose while a page was handled.
 */
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/mediafire_service.h"
#include "support/async.h"
#include "support/https_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Starts from the built-in values each time, so a second call in the same test replaces the first
// domain and leaves no other setting changed.
void setDomain(const QString &domain)
{
    auto v = AppConfig::builtIn();
    v.mediafireDomain = domain;
    AppConfig::overrideForTesting(v);
}

// The id comes after the given attributes, so a reader has met the link before it can know that
// the tag is the button. Attributes are raw bytes, which lets a case leave one out or break its
// quoting.
QByteArray page(const QByteArray &buttonAttributes)
{
    return "<!DOCTYPE html><html><head><title>f</title></head><body><div>"
           "<a class=\"x\" "
           + buttonAttributes + " id=\"downloadButton\">Download</a></div></body></html>";
}

// One-shot compression whose windowBits choose the wrapper, as zlib defines them: 15 + 16 writes
// gzip, 15 a zlib stream, and -15 raw deflate with no header or checksum.
QByteArray compress(const QByteArray &data, int windowBits)
{
    z_stream s {};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives the largest size the output can take, so the single Z_FINISH call below
    // has room to end the stream; total_out then trims the buffer to what was written.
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
    // One block of 1 MiB is fed again and again: 1 GiB takes 1024 rounds of input, while only this
    // block and the compressed output are in memory.
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        // New input is handed over only when deflate() has used up the last block; resetting
        // next_in earlier would lose the unread part of it.
        if (s.avail_in == 0 && left > 0) {
            const qint64 n = std::min<qint64>(left, zeros.size());
            s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
            s.avail_in = uInt(n);
            left -= n;
        }
        // Finishing starts with the last block, when left reaches 0, and holds for every later
        // round, since zlib accepts no return to Z_NO_FLUSH after Z_FINISH.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        s.next_out = reinterpret_cast<Bytef *>(buffer);
        s.avail_out = sizeof buffer;
        deflate(&s, flush);
        // avail_out is the unused part of the buffer, so the difference is what this round
        // produced. A completely filled buffer may mean that more is pending, which is why the
        // loop ends only when a finishing round leaves space.
        out.append(buffer, qsizetype(sizeof buffer - s.avail_out));
    } while (!(flush == Z_FINISH && s.avail_out != 0));
    deflateEnd(&s);
    return out;
}

// The process's peak memory since the last reset, in KiB.
long peakRssKb()
{
    // Linux reports the peak as a line such as "VmHWM:   1234 kB"; the text after the
    // six-character label is trimmed and its first word gives 1234. If the file or the line cannot
    // be read, the result is -1.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Writing 5 to clear_refs makes Linux set the peak back to the current resident size. A reading
// taken straight afterwards is therefore the baseline, and a later one minus it is the growth at
// the highest point.
void resetPeakRss()
{
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class MediafireTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early, so a domain or an extra certificate does
    // not reach the next test.
    void TearDown() override
    {
        AppConfig::resetForTesting();
        CertPinning::resetForTesting();
    }
};

TEST_F(MediafireTest, ShareLinksAreRecognisedByTheirParsedHost)
{
    setDomain(QStringLiteral("mediafire.com"));
    // Accepted links use http or https and have the domain itself or a subdomain as host. The
    // refused ones carry the same text where it does not name the host: in a query, in a path, in
    // front of another domain, or as the end of a longer name without a dot before it. A string
    // with no scheme is refused too, even if it starts with the domain.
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
    // All three parts of the setting have to match: the next links fail on the path prefix, on the
    // port, and on the host, although the last has the whole setting in its path.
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
    // A scrambled value that is not empty decides alone: when it is unreadable or breaks a rule,
    // the good href beside it is not used instead. An empty one counts as absent and the href is
    // read. Both ways need https and a host under the domain. The scrambled host must also start
    // with "download", whereas for an href the word may stand in the path, as the relative link
    // shows once it is resolved against the page.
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

    // A link that would pass every rule is ignored when its element lacks the button's id.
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
    // The server's port is known only once it is running, so the domain is built from it here.
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    const QString direct = server.url(QStringLiteral("/download/movie.mp4"));

    const QByteArray html = page("href=\"" + direct.toUtf8() + "\"");
    server.route("GET", "/share/plain", {200, {{"Content-Type", "text/html; charset=utf-8"}}, html});
    server.route("GET", "/share/gzip",
                 {200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, compress(html, 15 + 16)});
    // Servers send two formats under the name "deflate", with the zlib wrapper and without it.
    // This route and the next cover both with the same page.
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
    // The literal is split before "erik" because the e would be read as another hex digit of \xe7.
    // The href needs work as well: its "/share/.." has to collapse and its last name holds a byte
    // above ASCII.
    server.route("GET", "/share/latin5", {200, {{"Content-Type", "text/html; charset=ISO-8859-9"}}, latin5});
    server.route("GET", "/share/404", {404, {{"Content-Type", "text/html"}}, html});
    server.route("GET", "/share/500", {500, {{"Content-Type", "text/html"}}, html});
    // Success without a body: there is no page to read, so no link is expected.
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
    // Byte 0xE7 is ç in ISO-8859-9. As U+00E7 it is C3 A7 in UTF-8, hence %C3%A7 in the link; read
    // as UTF-8, the lone byte would have been invalid.
    EXPECT_EQ(resolve("/share/latin5"), server.url(QStringLiteral("/download/%C3%A7.mp4")));
    EXPECT_EQ(resolve("/share/badgzip"), std::nullopt);
    EXPECT_EQ(resolve("/share/404"), std::nullopt);
    EXPECT_EQ(resolve("/share/500"), std::nullopt);
    EXPECT_EQ(resolve("/share/204"), std::nullopt);
    EXPECT_EQ(resolve("/share/missing"), std::nullopt);
    // Not a share link: nothing is fetched.
    server.clearRequests();
    // The path lies outside the /share/ prefix of the domain set above. The log was emptied first,
    // so any entry in it would come from this call.
    EXPECT_EQ(resolve("/media/plain"), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());

    resolve("/share/plain");
    // The page is asked for exactly once, with no probing request before it.
    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests().constFirst();
    EXPECT_EQ(request.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(request.header("Accept-Language"), "en-US,en;q=0.5");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(request.header("Connection").toLower(), "keep-alive");
    EXPECT_EQ(request.header("Upgrade-Insecure-Requests"), "1");
    // The names are lower-cased and sorted so that neither spelling nor order matters. Comparing
    // the whole list also catches a header that is added or sent twice, which the single checks
    // above would miss.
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

// Pages whose markup is read the way a parser reads it: text that only looks like the button
// (in comments, scripts, raw text, other attributes) is passed over, values are decoded.
TEST_F(MediafireTest, TheButtonIsFoundAsAParserFindsIt)
{
    // Inside script, style, textarea and title, markup is text until the element's own end tag:
    // "</STYLE>" and "</script >" end theirs, but "</titlex>" does not end a title. After
    // "<!--<script>" in a script, the first "</script>" only closes the inner one, so the hidden
    // button is still script text and the second "</script>" ends it. With "<!--" alone, the first
    // one ends the script.
    setDomain(QStringLiteral("mediafire.com"));
    const QString pageUrl = QStringLiteral("https://www.mediafire.com/file/abc/movie.mp4/file");
    // Each button gets a link name of its own, so a failure shows which one was taken.
    auto link = [](const char *name) { return "https://download1.mediafire.com/" + QByteArray(name); };
    auto button = [&](const char *name) { return "<a id=downloadButton href=" + link(name) + ">"; };
    // "<!-->" and "<!--->" are whole comments, so the button after them is live. A CDATA section
    // in HTML content is read as a comment that ends at the first ">", here the one closing the
    // decoy tag. Content of a noscript is read as markup, while after a plaintext tag everything
    // is text to the end.
    const struct {
        const char *name;
        QByteArray html;
        QByteArray link; // empty: none
    } cases[] = {
        {"in a comment", "<!-- " + button("comment") + " -->" + button("real"), link("real")},
        {"after an abrupt comment", "<!-->" + button("a"), link("a")},
        {"after a three-dash comment", "<!--->" + button("b"), link("b")},
        {"after a comment ended by --!>", "<!-- x --!>" + button("c"), link("c")},
        {"in a script's string", "<script>s='" + button("s") + "'</script >" + button("after"), link("after")},
        {"in a script hidden by <!--<script>",
         "<script><!--<script></script>" + button("hidden") + "</script>--></script>" + button("shown"), link("shown")},
        {"after a script's escaped end", "<script><!--</script>" + button("e"), link("e")},
        {"in style, textarea and title",
         "<style>" + button("st") + "</STYLE><textarea>" + button("ta") + "</textarea><title></titlex>" + button("ti")
             + "</title>" + button("body"),
         link("body")},
        {"in a declaration", "<!DOCTYPE html><?xml x?><![CDATA[" + button("cdata") + "]]>" + button("d"), link("d")},
        {"in another attribute's value",
         "<div title='>'><a data-x=\"" + button("attr") + "\" id='downloadButton' href='" + link("sq") + "'>",
         link("sq")},
        {"on an end tag", "</a id=downloadButton href=" + link("end") + ">" + button("start"), link("start")},
        {"upper-case names, references in values, repeated attributes",
         "<A HREF=\"" + link("x&amp;y&#x41;") + "\" ID=\"download&#x42;utton\" href=" + link("second") + ">",
         link("x&yA")},
        {"an id with a named reference", "<a id=\"download&Bscr;utton\" href=" + link("n") + ">", {}},
        {"spaces around '=', no space between attributes",
         "<a id = downloadButton href = " + link("sp") + " ><a id=\"downloadButton\"href=\"" + link("x") + "\">",
         link("sp")},
        {"an unquoted id running into a '/'", "<a id=downloadButton/href=" + link("slash") + ">", {}},
        {"in a noscript", "<noscript>" + button("ns") + "</noscript>", link("ns")},
        {"in plaintext", "<plaintext>" + button("pt"), {}},
        {"cut off at the page's end", "<a id=downloadButton href=\"" + link("cut"), {}},
    };
    // Attribute cases: the first of two equal names wins, and references are decoded, so
    // "download&#x42;utton" matches because 0x42 is B, while &Bscr; is a different letter. A "/"
    // belongs to an unquoted value, which makes the id "downloadButton/href=..." and no match. In
    // the last case the open quote swallows the closing tags added here, so the tag never
    // completes.
    for (const auto &c : cases) {
        const QByteArray html = "<html><body>" + c.html + "</body></html>";
        const auto expected = c.link.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(c.link));
        EXPECT_EQ(MediafireService::linkFromPage(html, pageUrl), expected) << c.name;
    }
}

// Share pages whose markup costs a tree builder more than linear time or memory, each as large
// as a page may be, with the button at its end: every one gives its link quickly and without the
// memory its tree would take. Inflating answers and pages past the size limit give nothing.
TEST_F(MediafireTest, HostilePagesAreAnsweredInBoundedTimeAndMemory)
{
    HttpsTestServer server;
    CertPinning::setExtraTrustForTesting({server.certificate()});
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    const QString direct = server.url("/download/x.mp4");
    const QByteArray button = "<a id=\"downloadButton\" href=\"" + direct.toUtf8() + "\">x</a>";
    // 512 KiB, or 524,288 bytes, button included.
    constexpr qsizetype kLimit = 512 << 10;
    // `unit` repeated until the page (with the button) just fits the limit.
    auto filled = [&](const QByteArray &head, const QByteArray &unit, const QByteArray &tail = {}) {
        // Whole units only: the division leaves the page short by less than one unit, and the
        // longest unit has 15 bytes. That stays well within the 300 bytes the size check in the
        // loop allows.
        const qsizetype room = kLimit - head.size() - tail.size() - button.size();
        return head + unit.repeated(room / unit.size()) + tail + button;
    };
    // The names a0, a1, a2 and so on all differ, so none can be dropped as a repeat, and looking
    // for repeats by comparing each name with all earlier ones would take quadratic time. The 200
    // bytes kept free hold the closing ">" and the button.
    QByteArray attributes = "<a";
    for (int i = 0; attributes.size() < kLimit - 200; ++i)
        attributes += " a" + QByteArray::number(i);
    attributes += ">";
    // "<q>" and "</x>" take 7 bytes together, so (524,288 - 300) / 7 gives 74,855 of each. A tree
    // builder that searches all open elements for every unmatched end tag would need about 5.6
    // billion steps.
    const qsizetype pairs = (kLimit - 300) / 7;
    const QByteArray qThenEnds = QByteArray("<q>").repeated(pairs) + QByteArray("</x>").repeated(pairs) + button;
    // A different id on each element keeps them from counting as equal, so the HTML rule that
    // keeps at most three equal formatting elements does not shorten the list.
    QByteArray formatting;
    for (int i = 0; formatting.size() < kLimit - 200; ++i)
        formatting += "<b id=" + QByteArray::number(i) + ">x";

    // The slash in "<q/>" and "<div/>" has no effect on such HTML elements, so these nest as
    // deeply as unclosed tags do. The title and script shapes need their closing tail, since
    // otherwise the button would be part of their text.
    const struct {
        const char *name;
        QByteArray page;
    } shapes[] = {
        {"<q/> repeated", filled({}, "<q/>")},
        {"<q><object></q> repeated", filled({}, "<q><object></q>")},
        {"<div/> repeated", filled({}, "<div/>")},
        {"<div> nested", filled("<html><body>", "<div>")},
        {"<span></b> misnested", filled({}, "<span></b>")},
        {"<table><tr><td> nested", filled({}, "<table><tr><td>")},
        {"<a> unclosed", filled({}, "<a>x")},
        {"<q> then as many unmatched end tags", qThenEnds},
        {"distinct formatting elements", formatting + button},
        {"one tag with 76,000 attributes", attributes + button},
        {"empty comments", filled({}, "<!---->")},
        {"near-miss end tags in a title", filled("<title>", "</titl", "</title>")},
        {"script data with <!-- and <script", filled("<script>", "<!--<script>-->", "</script>")},
    };
    // The process's first TLS connection also loads the platform's roots; that is paid once, not
    // by a page, so it is paid here before any page is timed.
    server.route("GET", "/share/honest", {200, {{"Content-Type", "text/html"}}, button});
    ASSERT_EQ(runTask(MediafireService::extractVideoUrl(server.url("/share/honest"))), direct);
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The two bounds keep the shapes meaningful: above the limit a page would be refused for
        // its size, and far below it the timing would say little.
        ASSERT_LE(shape.page.size(), kLimit);
        ASSERT_GT(shape.page.size(), kLimit - 300);
        resetPeakRss();
        const long before = peakRssKb();
        QElapsedTimer took;
        took.start();
        // The page is first scanned directly and then fetched over TLS, so a slow result can be
        // put down to the scan or to the transfer. The memory reading after both covers the two
        // together.
        EXPECT_EQ(MediafireService::linkFromPage(shape.page, server.url("/share/x")), direct);
        const qint64 scanMs = took.elapsed();
        server.route("GET", "/share/shape", {200, {{"Content-Type", "text/html"}}, shape.page});
        took.restart();
        EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url("/share/shape"))), direct);
        const qint64 fetchMs = took.elapsed();
        const long grewKb = peakRssKb() - before;
        EXPECT_LT(scanMs, 100);
        EXPECT_LT(fetchMs, 500);
        EXPECT_LT(grewKb, 50 * 1024);
        std::printf("%-34s scan %4lld ms, fetch and scan %4lld ms, peak memory +%ld KiB\n", shape.name,
                    qlonglong(scanMs), qlonglong(fetchMs), grewKb);
    }

    // Deflate shrinks by at most about 1032 to 1, so 1 GiB becomes a little over 1,040,000 bytes,
    // just under the bound checked next.
    const QByteArray bomb = gzipOfZeros(qint64(1) << 30);
    ASSERT_LT(bomb.size(), 1'100'000);
    // Compressed, this is only about 65 KB, far below the page limit, so it is the inflated size
    // that has to be noticed. The 64 MiB input is a temporary, freed before any peak is reset and
    // so not counted.
    const QByteArray deflateBomb = compress(QByteArray(64 << 20, ' '), 15);
    const struct {
        const char *name;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
    } refused[] = {
        {"1 GiB of zeros in a 1 MB gzip body", {{"Content-Encoding", "gzip"}}, bomb},
        {"64 MiB of blanks in a deflate body", {{"Content-Encoding", "deflate"}}, deflateBomb},
        {"a page just over the limit", {}, QByteArray(kLimit, ' ') + button},
        {"a 6 MB page", {}, QByteArray(6 << 20, 'a') + button},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        // The table is const, so the common Content-Type is added to a copy.
        auto headers = c.headers;
        headers.append(QPair<QByteArray, QByteArray>("Content-Type", "text/html"));
        server.route("GET", "/share/refused", {200, headers, c.body});
        resetPeakRss();
        const long before = peakRssKb();
        QElapsedTimer took;
        took.start();
        // The two uncompressed pages end with a valid button, so a missing link means that the
        // page was refused and not that nothing was found in it.
        EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url("/share/refused"))), std::nullopt);
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_LT(peakRssKb() - before, 50 * 1024);
        std::printf("%-34s refused in %4lld ms, peak memory +%ld KiB\n", c.name, qlonglong(took.elapsed()),
                    peakRssKb() - before);
    }
    // Decoding stops at a bounded size, whatever the body inflates to.
    for (const auto &[body, encoding] :
         {std::pair {bomb, QByteArray("gzip")}, std::pair {deflateBomb, QByteArray("deflate")}}) {
        resetPeakRss();
        const long before = peakRssKb();
        // Calling the decoder directly leaves the fetch out of the result. The bound is tighter
        // here, at 20 MiB: holding either body fully inflated, 64 MiB or 1 GiB, would exceed it.
        EXPECT_EQ(MediafireService::decodeBody(body, encoding), std::nullopt) << encoding.constData();
        EXPECT_LT(peakRssKb() - before, 20 * 1024) << encoding.constData();
    }
}

TEST_F(MediafireTest, AnUntrustedCertificateGivesNothing)
{
    HttpsTestServer server; // nobody trusts its certificate
    // No extra certificate is given before init(), unlike in the other server tests.
    runTask(CertPinning::init());
    setDomain(QStringLiteral("127.0.0.1:%1/share/").arg(server.port()));
    // The same kind of page gives a link when the certificate is trusted, so the empty result
    // comes from the connection and not from the markup.
    server.route(
        "GET", "/share/plain",
        {200, {{"Content-Type", "text/html"}}, page("href=\"" + server.url("/download/x.mp4").toUtf8() + "\"")});
    EXPECT_EQ(runTask(MediafireService::extractVideoUrl(server.url(QStringLiteral("/share/plain")))), std::nullopt);
}

} // namespace
