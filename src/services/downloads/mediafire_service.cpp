#include "services/downloads/mediafire_service.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <gumbo.h>
#include <qcoro/qcoronetworkreply.h>
#include <memory>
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

std::optional<QByteArray> inflateAll(const QByteArray &input, int windowBits)
{
    z_stream stream{};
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
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break; // truncated stream
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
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
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(scrambled->value),
                                                            QByteArray::AbortOnBase64DecodingErrors);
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
        if (CertPinning::isInitialized())
            request.setSslConfiguration(CertPinning::sslConfiguration());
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
        co_await reply.get();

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
        co_return std::nullopt;
    }
}
