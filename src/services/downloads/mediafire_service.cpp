/*
 * Downloads a share page and takes the address of its file from the HTML. extractVideoUrl checks
 * the URL against the configured host, fetches the page under a size cap, has decodeBody undo the
 * compression, converts the text to UTF-8 and gives it to linkFromPage, which asks findShareButton
 * for the button's attributes and checks the link against the same host rule. A stage that cannot
 * go on gives nullopt, and the coroutine then ends without a link. No state is shared between
 * calls: the host rule is built from the setting again wherever it is needed.
 */
#include "services/downloads/mediafire_service.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/downloads/share_page_scan.h"
#include "utils/log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>
#include <memory>
#include <zlib.h>

namespace {

// An empty host marks a setting that could not be used; such a rule matches no URL. Port -1 leaves
// the port open.
struct HostRule {
    QString host; // lower case
    int port = -1;
    QString pathPrefix;
    bool valid() const { return !host.isEmpty(); }
};

HostRule hostRule()
{
    const QString setting = AppConfig::mediafireDomain().trimmed();
    HostRule rule;
    const qsizetype slash = setting.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? setting : setting.left(slash);
    // The leading "//" makes QUrl read the text as host and port. Without it a bare domain would
    // parse as a relative path and leave the host empty.
    const QUrl parsed(QStringLiteral("//") + authority, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.userInfo().isEmpty())
        return rule;
    rule.host = parsed.host().toLower();
    rule.port = parsed.port(-1);
    if (slash >= 0)
        rule.pathPrefix = setting.mid(slash);
    return rule;
}

bool hostUnder(const QUrl &url, const HostRule &rule)
{
    if (!rule.valid())
        return false;
    const QString host = url.host().toLower();
    // The added dot keeps lookalikes out: under example.com, files.example.com matches and
    // badexample.com does not.
    if (host != rule.host && !host.endsWith(QLatin1Char('.') + rule.host))
        return false;
    if (rule.port >= 0) {
        // The scheme's default stands in for a port the URL leaves out, so a rule with port 443
        // accepts an https URL that shows none.
        const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
        if (url.port(defaultPort) != rule.port)
            return false;
    }
    return true;
}

// Text without a scheme, such as "example.com/file", parses as a relative path with no host and is
// refused.
bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A link a share page may hand on: https on the file host itself.
bool isDirectLink(const QUrl &url, const HostRule &rule)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && hostUnder(url, rule);
}

// A share page is a small HTML page (about 100 KB): what is larger than this, on the wire or
// inflated, is not read any further (a compressed answer may otherwise inflate a thousandfold).
constexpr qsizetype kMaxPageBytes = 2 << 20;
// What is scanned for the link at most, after decoding: no share page comes near it.
constexpr qsizetype kMaxScannedBytes = 512 << 10;

// Gives nullopt for corrupt, cut-off or oversized data, not the part inflated so far. windowBits
// picks the format zlib expects: 15 a zlib header, 15 + 16 a gzip header, -15 raw deflate with
// neither header nor checksum.
std::optional<QByteArray> inflateAll(const QByteArray &input, int windowBits)
{
    z_stream stream {};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[16384];
    // zlib declares its input pointer non-const by default but does not write through it, so the
    // cast leaves the caller's bytes unchanged.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        // avail_out is the room left over: with 384 bytes free, 16000 of the 16384 are appended.
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        // Checked after each round, so the output passes the cap by one buffer at most. The status
        // set here only makes the check after the loop fail.
        if (out.size() > kMaxPageBytes) {
            status = Z_BUF_ERROR;
            break;
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break; // truncated stream
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Gives the charset parameter without its quotes, so `text/html; charset="ISO-8859-1"` yields
// ISO-8859-1. Empty when the header has none.
QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray value = p.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

} // namespace

bool MediafireService::isMediafireUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!isWeb(parsed))
        return false;
    const HostRule rule = hostRule();
    if (!hostUnder(parsed, rule))
        return false;
    return rule.pathPrefix.isEmpty() || parsed.path().startsWith(rule.pathPrefix);
}

std::optional<QByteArray> MediafireService::decodeBody(const QByteArray &body, const QByteArray &contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return body;
    // Inflating nothing never reaches a stream end and would count as a failure, so an empty body
    // is passed on before that.
    if (body.isEmpty())
        return body;
    if (encoding == "gzip" || encoding == "x-gzip")
        return inflateAll(body, 15 + 16);
    if (encoding == "deflate") {
        // Meant as zlib-wrapped, sent raw by some servers.
        if (auto wrapped = inflateAll(body, 15))
            return wrapped;
        return inflateAll(body, -15);
    }
    // Another coding, or a list such as "gzip, br", ends here: its bytes could not be scanned as
    // HTML.
    return std::nullopt;
}

// The scrambled value takes precedence. Once it is present and not empty its outcome is final: a
// bad one gives none and does not fall back to href.
std::optional<QString> MediafireService::linkFromPage(const QByteArray &utf8Html, const QString &pageUrl)
{
    if (utf8Html.size() > kMaxScannedBytes)
        return std::nullopt;
    const HostRule rule = hostRule();
    const std::optional<ShareButton> button = findShareButton(utf8Html);
    if (!button)
        return std::nullopt;

    if (button->scrambledUrl && !button->scrambledUrl->isEmpty()) {
        // By default Qt skips characters outside the base64 alphabet; with this option they make
        // the decoding fail.
        const auto decoded
            = QByteArray::fromBase64Encoding(*button->scrambledUrl, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
        // call. decode() converts lazily, so hasError() means something only after the result has
        // been put into a QString.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(*decoded);
        if (utf8.hasError())
            return std::nullopt;
        const QUrl link(text, QUrl::StrictMode);
        if (!isDirectLink(link, rule) || !link.host().toLower().startsWith(QLatin1String("download")))
            return std::nullopt;
        return text;
    }

    if (!button->href)
        return std::nullopt;
    const QString value = QString::fromUtf8(*button->href);
    if (!value.contains(QLatin1String("download")))
        return std::nullopt;
    const QUrl given(value, QUrl::TolerantMode);
    if (!given.isRelative())
        return isDirectLink(given, rule) ? std::optional(value) : std::nullopt;
    const QUrl resolved = QUrl(pageUrl).resolved(given);
    if (!isDirectLink(resolved, rule))
        return std::nullopt;
    return resolved.toString(QUrl::FullyEncoded);
}

// pageUrl is taken by value because the coroutine outlives the call that starts it; a reference
// could dangle after the first suspension.
QCoro::Task<std::optional<QString>> MediafireService::extractVideoUrl(QString pageUrl)
{
    try {
        if (!isMediafireUrl(pageUrl))
            co_return std::nullopt;
        const QUrl url(pageUrl, QUrl::TolerantMode);

        // A client for this request alone. The trust store is the backend client's (the
        // platform's roots plus the backend's own certificate) once that exists.
        // Deleted later: deleting it deletes its reply, which may still be inside one of its own
        // signals when this coroutine ends.
        std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> client(
            new QNetworkAccessManager, [](QNetworkAccessManager *m) { m->deleteLater(); });
        QNetworkRequest request(url);
        if (CertPinning::isInitialized()) {
            co_await CertPinning::ready();
            request.setSslConfiguration(CertPinning::sslConfiguration());
        }
        // Follows redirects except from https to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Without it a stalled page would hold the player's start and the transfer for ever.
        request.setTransferTimeout(30000);
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        request.setRawHeader("Accept-Language", "en-US,en;q=0.5");
        // Setting this header by hand turns off Qt's own decompression, so the body arrives still
        // encoded for decodeBody. A coding added here must be handled there as well.
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        request.setRawHeader("Connection", "keep-alive");
        request.setRawHeader("Upgrade-Insecure-Requests", "1");

        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client->get(request),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        // A page larger than a share page is given up as it arrives, before it fills memory.
        bool tooLarge = false;
        QNetworkReply *r = reply.get();
        // Catches a page whose declared length is over the cap. The abort is queued so that it
        // does not run inside the reply's own signal, and the flag keeps it from being queued
        // twice.
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, &tooLarge] {
            bool ok = false;
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length > kMaxPageBytes && !tooLarge) {
                tooLarge = true;
                QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
        // Covers answers that declare no length, for which the check above finds no number.
        QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, &tooLarge](qint64 received, qint64) {
            if (received > kMaxPageBytes && !tooLarge) {
                tooLarge = true;
                QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
        co_await reply.get();
        if (tooLarge)
            co_return std::nullopt;

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Tests the first digit: 200 and 206 pass, 404 does not. The attribute is invalid when no
        // HTTP answer came, as after a failed connection.
        if (!status.isValid() || !QString::number(status.toInt()).startsWith(QLatin1Char('2')))
            co_return std::nullopt;
        if (reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        const auto body = decodeBody(reply->readAll(), reply->rawHeader("Content-Encoding"));
        if (!body)
            co_return std::nullopt;

        const QByteArray charset = charsetOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        QByteArray utf8 = *body;
        // A page whose header names no charset is taken as UTF-8; one declared inside the HTML is
        // not consulted.
        if (!charset.isEmpty() && charset.toLower() != "utf-8" && charset.toLower() != "utf8") {
            QStringDecoder decoder(charset.constData());
            if (!decoder.isValid())
                co_return std::nullopt;
            utf8 = QString(decoder.decode(*body)).toUtf8();
        }
        // After redirects this is where the page was really found, the base its relative links
        // need.
        const QUrl finalUrl = reply->url().isValid() ? reply->url() : url;
        co_return linkFromPage(utf8, finalUrl.toString());
    } catch (...) {
        // An exception leaving the coroutine would be rethrown where the caller awaits it; here it
        // ends as "no link".
        logIgnoredFailure(lcDownloads, "share page: reading the link");
        co_return std::nullopt;
    }
}
