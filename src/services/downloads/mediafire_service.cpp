#include "services/downloads/mediafire_service.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "utils/log.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <gumbo.h>
#include <qcoro/qcoronetworkreply.h>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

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
    if (host != rule.host && !host.endsWith(QLatin1Char('.') + rule.host))
        return false;
    if (rule.port >= 0) {
        const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
        if (url.port(defaultPort) != rule.port)
            return false;
    }
    return true;
}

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

const GumboNode *findById(const GumboNode *node, const char *id)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT)
        return nullptr;
    const GumboVector *children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
    } else {
        if (const GumboAttribute *a = gumbo_get_attribute(&node->v.element.attributes, "id"))
            if (qstrcmp(a->value, id) == 0)
                return node;
        children = &node->v.element.children;
    }
    for (unsigned i = 0; i < children->length; ++i)
        if (const GumboNode *found = findById(static_cast<const GumboNode *>(children->data[i]), id))
            return found;
    return nullptr;
}

// A share page is a small HTML page (about 100 KB): what is larger than this, on the wire or
// inflated, is not read any further (a compressed answer may otherwise inflate a thousandfold).
constexpr qsizetype kMaxPageBytes = 2 << 20;
// What the HTML parser is given at most: it runs on the UI thread at about a second a megabyte.
constexpr qsizetype kMaxParsedBytes = 512 << 10;
// Deeper element nesting than this is no share page; the parser's work grows with the square of
// the depth, so such a page is refused before it reaches the parser.
constexpr int kMaxNesting = 256;

std::optional<QByteArray> inflateAll(const QByteArray &input, int windowBits)
{
    z_stream stream {};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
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

bool asciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Elements whose end tag the parser implies (a new <p> closes the open one): not counted as nesting.
bool impliedEnd(const QByteArray &name)
{
    static const QList<QByteArray> names
        = {"p",     "li",       "dt",      "dd", "option", "optgroup", "tr",  "td",   "th",   "tbody", "thead",
           "tfoot", "colgroup", "caption", "rb", "rt",     "rp",       "rtc", "html", "head", "body"};
    return names.contains(name);
}

bool voidElement(const QByteArray &name)
{
    static const QList<QByteArray> names
        = {"area",  "base",   "br",    "col", "embed",  "hr",    "img",      "input",   "link", "meta",
           "param", "source", "track", "wbr", "keygen", "frame", "basefont", "bgsound", "image"};
    return names.contains(name);
}

bool rawText(const QByteArray &name)
{
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp"
           || name == "iframe" || name == "noembed" || name == "noframes" || name == "noscript";
}

// The deepest element nesting of a page, roughly as the parser builds it, found in one pass over
// the text: start tags open an element, an end tag closes up to the element of its name when one
// is open (and is ignored otherwise). Stops counting once past `limit`.
int nestingDepth(const QByteArray &html, int limit)
{
    const char *p = html.constData();
    const qsizetype n = html.size();
    std::vector<QByteArray> open;
    QHash<QByteArray, int> openCount;
    int deepest = 0;
    auto skipPast = [&](qsizetype from, const char *end) {
        const qsizetype at = html.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(qstrlen(end));
    };
    for (qsizetype i = 0; i < n;) {
        if (p[i] != '<') {
            ++i;
            continue;
        }
        if (i + 4 <= n && std::memcmp(p + i, "<!--", 4) == 0) {
            i = skipPast(i + 4, "-->");
            continue;
        }
        const bool closing = i + 1 < n && p[i + 1] == '/';
        qsizetype j = i + (closing ? 2 : 1);
        if (j >= n || !asciiLetter(p[j])) {
            i = (j < n && (p[j] == '!' || p[j] == '?')) ? skipPast(j, ">") : i + 1;
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && p[j] != '>' && p[j] != '/' && p[j] != ' ' && p[j] != '\t' && p[j] != '\n' && p[j] != '\r'
               && p[j] != '\f')
            ++j;
        const QByteArray name = html.mid(nameStart, j - nameStart).toLower();
        // The rest of the tag, quoted attribute values included.
        char quote = 0;
        bool selfClosing = false;
        for (; j < n; ++j) {
            if (quote) {
                if (p[j] == quote)
                    quote = 0;
            } else if (p[j] == '"' || p[j] == '\'') {
                quote = p[j];
            } else if (p[j] == '>') {
                selfClosing = j > nameStart && p[j - 1] == '/';
                break;
            }
        }
        i = j + 1;
        if (closing) {
            if (openCount.value(name) > 0) {
                while (!open.empty()) {
                    const QByteArray top = open.back();
                    open.pop_back();
                    --openCount[top];
                    if (top == name)
                        break;
                }
            }
            continue;
        }
        if (rawText(name)) {
            // Its text runs to its own end tag, in any case of letters.
            for (;;) {
                const qsizetype at = html.indexOf("</", i);
                if (at < 0) {
                    i = n;
                    break;
                }
                i = at + 2;
                if (n - i >= name.size() && qstrnicmp(p + i, name.constData(), name.size()) == 0)
                    break;
            }
            continue;
        }
        if (selfClosing || voidElement(name) || impliedEnd(name))
            continue;
        open.push_back(name);
        ++openCount[name];
        deepest = std::max(deepest, int(open.size()));
        if (deepest > limit)
            return deepest;
    }
    return deepest;
}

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
    return std::nullopt;
}

std::optional<QString> MediafireService::linkFromPage(const QByteArray &utf8Html, const QString &pageUrl)
{
    // Any page is parsed in a few milliseconds: a large or deeply nested one is no share page.
    if (utf8Html.size() > kMaxParsedBytes || nestingDepth(utf8Html, kMaxNesting) > kMaxNesting)
        return std::nullopt;
    const HostRule rule = hostRule();
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&kGumboDefaultOptions, utf8Html.constData(), size_t(utf8Html.size())),
        [](GumboOutput *o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    if (!output)
        return std::nullopt;
    const GumboNode *button = findById(output->document, "downloadButton");
    if (!button)
        return std::nullopt;
    const GumboVector *attributes = &button->v.element.attributes;

    const GumboAttribute *scrambled = gumbo_get_attribute(attributes, "data-scrambled-url");
    if (scrambled && scrambled->value[0] != '\0') {
        const auto decoded
            = QByteArray::fromBase64Encoding(QByteArray(scrambled->value), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(*decoded);
        if (utf8.hasError())
            return std::nullopt;
        const QUrl link(text, QUrl::StrictMode);
        if (!isDirectLink(link, rule) || !link.host().toLower().startsWith(QLatin1String("download")))
            return std::nullopt;
        return text;
    }

    const GumboAttribute *href = gumbo_get_attribute(attributes, "href");
    if (!href)
        return std::nullopt;
    const QString value = QString::fromUtf8(href->value);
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

QCoro::Task<std::optional<QString>> MediafireService::extractVideoUrl(QString pageUrl)
{
    try {
        if (!isMediafireUrl(pageUrl))
            co_return std::nullopt;
        const QUrl url(pageUrl, QUrl::TolerantMode);

        // A client for this request alone. The trust store is the backend client's (the
        // platform's roots plus the backend's own certificate) once that exists.
        auto client = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request(url);
        if (CertPinning::isInitialized()) {
            co_await CertPinning::ready();
            request.setSslConfiguration(CertPinning::sslConfiguration());
        }
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        // Without it a stalled page would hold the player's start and the transfer for ever.
        request.setTransferTimeout(30000);
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        request.setRawHeader("Accept-Language", "en-US,en;q=0.5");
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        request.setRawHeader("Connection", "keep-alive");
        request.setRawHeader("Upgrade-Insecure-Requests", "1");

        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(client->get(request),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        // A page larger than a share page is given up as it arrives, before it fills memory.
        bool tooLarge = false;
        QNetworkReply *r = reply.get();
        QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, &tooLarge] {
            bool ok = false;
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length > kMaxPageBytes) {
                tooLarge = true;
                r->abort();
            }
        });
        QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, &tooLarge](qint64 received, qint64) {
            if (received > kMaxPageBytes) {
                tooLarge = true;
                r->abort();
            }
        });
        co_await reply.get();
        if (tooLarge)
            co_return std::nullopt;

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || !QString::number(status.toInt()).startsWith(QLatin1Char('2')))
            co_return std::nullopt;
        if (reply->error() != QNetworkReply::NoError)
            co_return std::nullopt;
        const auto body = decodeBody(reply->readAll(), reply->rawHeader("Content-Encoding"));
        if (!body)
            co_return std::nullopt;

        const QByteArray charset = charsetOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        QByteArray utf8 = *body;
        if (!charset.isEmpty() && charset.toLower() != "utf-8" && charset.toLower() != "utf8") {
            QStringDecoder decoder(charset.constData());
            if (!decoder.isValid())
                co_return std::nullopt;
            utf8 = QString(decoder.decode(*body)).toUtf8();
        }
        const QUrl finalUrl = reply->url().isValid() ? reply->url() : url;
        co_return linkFromPage(utf8, finalUrl.toString());
    } catch (...) {
        logIgnoredFailure(lcDownloads, "share page: reading the link");
        co_return std::nullopt;
    }
}
