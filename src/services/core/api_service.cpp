/*
 * Builds request paths for the backend, sends them through SecureHttp::get and turns the answers
 * into JSON values or genre names. A public method chooses a path and hands it to a helper, which
 * checks the status, parses, tests the shape of the result and replaces a failure with an empty
 * one. Lists, genres and details are read as strict UTF-8, while search answers follow the charset
 * of their Content-Type. A full search does this work itself, because it has to report what went
 * wrong.
 */
#include "services/core/api_service.h"
#include "utils/json_parse.h"

#include "config/app_config.h"
#include "services/core/secure_http.h"
#include "utils/errors.h"
#include "utils/normalize_detail_episode_keys.h"
#include "utils/log.h"

#include <QStringDecoder>
#include <QUrl>

namespace {

const QString kAll = QStringLiteral("Tümü");

HttpHeaders contentHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
}

HttpHeaders searchHeaders()
{
    return {{QStringLiteral("X-API-KEY"), AppConfig::apiKey()},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

QUrl endpoint(const QByteArray &pathAndQuery)
{
    // The query is already encoded; QUrl keeps it as given.
    return QUrl(AppConfig::apiBaseUrl() + QString::fromLatin1(pathAndQuery));
}

// Strict UTF-8 JSON: malformed UTF-8 anywhere in the body is a parse failure.
Json parseUtf8(const QByteArray &body)
{
    return parseJson(body.constBegin(), body.constEnd());
}

// Decodes the body in the charset its Content-Type names; ISO-8859-1 when it names none or one
// that is not known.
Json parseInResponseCharset(const HttpResponse &response)
{
    QByteArray charset;
    const QList<QByteArray> params = response.header("Content-Type").split(';');
    // Starts at 1 to pass over the media type. For application/json; charset="utf-8" the second
    // piece gives utf-8 once trimmed and unquoted. The first charset parameter wins.
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        if (p.toLower().startsWith("charset=")) {
            charset = p.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            break;
        }
    }
    QString text;
    const auto encoding = charset.isEmpty() ? std::nullopt : QStringConverter::encodingForName(charset.constData());
    // An unknown name gives no encoding. System is left out too: it stands for the local machine's
    // own encoding, so the same answer could read differently elsewhere.
    if (encoding && *encoding != QStringConverter::System) {
        // Stateless makes a sequence cut off at the end of the body count as an error instead of
        // being held for a next call.
        QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
        text = decoder.decode(response.body);
        // The error flag can be tested only after the assignment above, because that is where the
        // decoding happens.
        if (decoder.hasError())
            throw PlainException(QStringLiteral("Yanıt metni çözülemedi"));
    } else {
        text = QString::fromLatin1(response.body);
    }
    // The parser reads UTF-8, so the text is encoded again whatever charset it came in.
    const QByteArray utf8 = text.toUtf8();
    return parseJson(utf8.constBegin(), utf8.constEnd());
}

// The decoded body of a 200 answer, or nothing on any failure.
QCoro::Task<std::optional<Json>> fetch(QByteArray pathAndQuery,
                                       QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority)
{
    try {
        const HttpResponse r
            = co_await SecureHttp::get(endpoint(pathAndQuery), contentHeaders(), SecureHttp::contentTimeout, priority);
        if (r.statusCode != 200)
            co_return std::nullopt;
        // A parse error raised here lands in the catch below and gives nothing, just like a failed
        // transfer.
        co_return parseUtf8(r.body);
    } catch (...) {
        logIgnoredFailure(lcTransport, "api: content request");
        co_return std::nullopt;
    }
}

// The path is taken by value, here and in the other request helpers, because the coroutine frame
// has to own it while the request is pending.
QCoro::Task<Json> fetchArray(QByteArray pathAndQuery,
                             QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority)
{
    std::optional<Json> v = co_await fetch(std::move(pathAndQuery), priority);
    // Valid JSON of another kind, such as an object sent with status 200, also ends as the empty
    // array.
    if (v && v->is_array())
        co_return std::move(*v);
    co_return Json::array();
}

QCoro::Task<std::optional<Json>> fetchObject(QByteArray pathAndQuery)
{
    std::optional<Json> v = co_await fetch(std::move(pathAndQuery));
    if (v && v->is_object())
        co_return std::move(*v);
    co_return std::nullopt;
}

QCoro::Task<QStringList> fetchGenres(QByteArray path)
{
    const std::optional<Json> v = co_await fetch(std::move(path));
    if (!v || !v->is_array())
        co_return QStringList {kAll};
    QStringList names {kAll};
    // One bad row discards the names gathered so far: [{"name":"A"},{"name":5}] gives just the
    // leading entry, not a partial list.
    for (const Json &row : *v) {
        if (!row.is_object())
            co_return QStringList {kAll};
        const auto name = row.find("name");
        if (name == row.end() || !name->is_string())
            co_return QStringList {kAll};
        names << QString::fromStdString(name->get<std::string>());
    }
    co_return names;
}

QCoro::Task<std::optional<Json>> fetchDetailsWithEpisodeIds(QByteArray path)
{
    std::optional<Json> v = co_await fetchObject(std::move(path));
    if (!v)
        co_return std::nullopt;
    try {
        Json copy = std::move(*v); // the decoded object in document order, completed in place
        // Works on the object in place. If it raises, the catch drops the whole answer, so callers
        // do not get an object with half-completed keys.
        normalizeDetailSeasonEpisodeKeys(copy);
        co_return copy;
    } catch (...) {
        logIgnoredFailure(lcTransport, "api: detail season and episode keys");
        co_return std::nullopt;
    }
}

// Objects of the array under `key` of a 200 answer read in the response's charset; empty otherwise.
QCoro::Task<Json> fetchObjectList(QByteArray pathAndQuery, std::string key)
{
    try {
        const HttpResponse r
            = co_await SecureHttp::get(endpoint(pathAndQuery), searchHeaders(), SecureHttp::contentTimeout);
        if (r.statusCode != 200)
            co_return Json::array();
        const Json body = parseInResponseCharset(r);
        if (!body.is_object())
            co_return Json::array();
        const auto it = body.find(key);
        if (it == body.end() || it->is_null() || !it->is_array())
            co_return Json::array();
        // Callers may treat each element as an object, so a single element of another kind empties
        // the whole list.
        for (const Json &e : *it)
            if (!e.is_object())
                co_return Json::array();
        // body is const, so this copies the array out before body goes away.
        co_return *it;
    } catch (...) {
        logIgnoredFailure(lcTransport, "api: list body");
        co_return Json::array();
    }
}

QByteArray number(qint64 n)
{
    return QByteArray::number(n);
}

QByteArray pageQuery(int page, int limit)
{
    // Brings its own question mark, so it must follow a path that has no query yet: page 2 and
    // limit 20 give ?page=2&limit=20.
    return "?page=" + number(page) + "&limit=" + number(limit);
}

} // namespace

ApiService &ApiService::instance()
{
    static ApiService shared;
    return shared;
}

QByteArray ApiService::formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        // char may be signed, and a byte above 0x7F could then give a negative index into hex. For
        // "ü" the bytes C3 BC become %C3%BC: C3 >> 4 is 12, the digit C, and C3 & 0xF is 3.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.'
            || b == '_' || b == '~') {
            out += char(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

QByteArray ApiService::componentEncode(const QString &text)
{
    // toPercentEncoding already leaves letters, digits and -._~ alone; the second argument names
    // further characters to leave as they are.
    return QUrl::toPercentEncoding(text, "!*'()");
}

QByteArray ApiService::discoverQuery(const QString &genre, const QString &year, const QString &sort)
{
    const std::pair<const char *, QString> parts[] = {{"page", QStringLiteral("1")},
                                                      {"limit", QStringLiteral("100")},
                                                      {"genre", genre},
                                                      {"year", year},
                                                      {"sort", sort}};
    QByteArrayList out;
    // With genre "Bilim Kurgu", no year and sort "new" the result is
    // page=1&limit=100&genre=Bilim+Kurgu&year&sort=new.
    for (const auto &[key, value] : parts)
        out << (value.isEmpty() ? formEncode(QLatin1String(key))
                                : formEncode(QLatin1String(key)) + '=' + formEncode(value));
    return out.join('&');
}

QCoro::Task<Json> ApiService::getLatestEpisodes()
{
    // Not a coroutine itself: it builds the path at once and returns the task of fetchArray, which
    // has taken over the path by then. The other one-line methods work the same way.
    return fetchArray("/latest-episodes" + pageQuery(1, 20));
}
QCoro::Task<Json> ApiService::getLatestSeriesEpisodes(int page)
{
    return fetchArray("/series/latest-episodes" + pageQuery(page, 20));
}
QCoro::Task<Json> ApiService::getLatestEpisodeAnimes(int page)
{
    return fetchArray("/animes/latest-episodes" + pageQuery(page, 20));
}
QCoro::Task<Json> ApiService::getLatestAnimeEpisodes(int page)
{
    return getLatestEpisodeAnimes(page);
}

QCoro::Task<Json> ApiService::getLatestMovies(Paging p)
{
    return fetchArray("/movies" + pageQuery(p.page, p.limit));
}
QCoro::Task<Json> ApiService::getLatestSeries(Paging p)
{
    return fetchArray("/series" + pageQuery(p.page, p.limit));
}
QCoro::Task<Json> ApiService::getLatestAnimes(Paging p)
{
    return fetchArray("/animes" + pageQuery(p.page, p.limit));
}

// The home page asks for the three top-ten lists one after another while its other rows load
// side by side: each goes first to a free connection, so the chain does not queue behind them.
QCoro::Task<Json> ApiService::getTop10Movies()
{
    return fetchArray("/movies/top10", QNetworkRequest::HighPriority);
}
QCoro::Task<Json> ApiService::getTop10Series()
{
    return fetchArray("/series/top10", QNetworkRequest::HighPriority);
}
QCoro::Task<Json> ApiService::getTop10Animes()
{
    return fetchArray("/animes/top10", QNetworkRequest::HighPriority);
}

QCoro::Task<Json> ApiService::getDiscoverMovies(QString genre, QString sort, QString year)
{
    // The order changes here: this method takes sort before year, discoverQuery takes year before
    // sort. Both are QString, so the compiler would not notice a swap.
    return fetchArray("/movies/discover?" + discoverQuery(genre, year, sort));
}
QCoro::Task<Json> ApiService::getDiscoverSeries(QString genre, QString sort, QString year)
{
    return fetchArray("/series/discover?" + discoverQuery(genre, year, sort));
}
QCoro::Task<Json> ApiService::getDiscoverAnimes(QString genre, QString sort, QString year)
{
    return fetchArray("/animes/discover?" + discoverQuery(genre, year, sort));
}

QCoro::Task<QStringList> ApiService::getMovieGenres()
{
    return fetchGenres("/genres/movies");
}
QCoro::Task<QStringList> ApiService::getSeriesGenres()
{
    return fetchGenres("/genres/series");
}
QCoro::Task<QStringList> ApiService::getAnimeGenres()
{
    return fetchGenres("/genres/animes");
}

QCoro::Task<std::optional<Json>> ApiService::getMovieDetails(qint64 id)
{
    // Movie answers skip the season and episode key step that series and anime answers go through.
    return fetchObject("/movies/" + number(id));
}
QCoro::Task<std::optional<Json>> ApiService::getSeriesDetails(qint64 id)
{
    return fetchDetailsWithEpisodeIds("/series/" + number(id));
}
QCoro::Task<std::optional<Json>> ApiService::getAnimeDetails(qint64 id)
{
    return fetchDetailsWithEpisodeIds("/animes/" + number(id));
}
QCoro::Task<std::optional<Json>> ApiService::getFilmographyByCastId(qint64 castId)
{
    return fetchObject("/filmography?cast_id=" + number(castId));
}

QCoro::Task<Json> ApiService::searchContent(QString query, int page)
{
    const QByteArray pathAndQuery
        = "/search?q=" + componentEncode(query) + "&page=" + number(page) + "&limit=20&type=all";
    // Filled by whichever catch runs, so that the single throw at the end puts the same prefix
    // before each failure.
    QString failure;
    try {
        const HttpResponse r
            = co_await SecureHttp::get(endpoint(pathAndQuery), searchHeaders(), SecureHttp::contentTimeout);
        if (r.statusCode != 200)
            throw PlainException(QStringLiteral("Arama başarısız: %1").arg(r.statusCode));
        Json body;
        // Parser errors are replaced by a fixed wording; a charset error from the same call is not
        // a Json::exception and keeps its own text.
        try {
            body = parseInResponseCharset(r);
        } catch (const Json::exception &) {
            throw PlainException(QStringLiteral("Arama yanıtı okunamadı"));
        }
        // An array or a bare value parses without error but is refused here, so the caller can
        // rely on getting an object.
        if (!body.is_object())
            throw PlainException(QStringLiteral("Arama yanıtı okunamadı"));
        co_return body;
    } catch (const std::exception &e) {
        failure = errorText(e);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    throw PlainException(QStringLiteral("Arama hatası: ") + failure);
}

QCoro::Task<Json> ApiService::getSearchSuggestions(QString query)
{
    return fetchObjectList("/search/suggestions?q=" + componentEncode(query) + "&limit=10", "suggestions");
}

QCoro::Task<Json> ApiService::getPopularSearches()
{
    return fetchObjectList("/search/popular", "popular_searches");
}
