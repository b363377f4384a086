/*
 * Turns catalogue questions into TMDB GET requests and their JSON answers into rows. Requests go
 * either through TmdbApiClient, which sets time-outs and takes any 2xx status, or straight through
 * TmdbHttpClient, whose answers are read by readDirectAnswer and must have status 200. The
 * service's methods pick path and query, then hand copies of a client to the file-local
 * coroutines, which decide whether a failure is retried, replaced by an empty result or passed on.
 * Video lists use both routes, the direct one after the API client has given no rows.
 */
#include "services/catalogue/tmdb_service.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/app_config.h"
#include "utils/clock.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTimeout = 25s;
constexpr auto kReceiveTimeout = 25s;
constexpr int kAttempts = 3;
// Indexed by the number of the failed attempt minus one, so it needs at least kAttempts - 1
// entries. With three attempts the first failure waits 350 ms, the second 700 ms, and the third is
// rethrown without a wait. Raising kAttempts alone would read past the end.
constexpr std::chrono::milliseconds kRetryWaits[] = {350ms, 700ms};
const QString kLanguage = QStringLiteral("en-US");
const QString kRegion = QStringLiteral("US");

TmdbHeaders jsonCloseHeaders()
{
    return {{"Accept", "application/json"}, {"Connection", "close"}};
}

PlainException shapeError(const char *what)
{
    return PlainException(QStringLiteral("Unexpected TMDB answer: ") + QLatin1String(what));
}

// A direct or person answer: status 200 only, text by the declared charset, then JSON.
std::optional<Json> readDirectAnswer(const TmdbHttpResponse &response)
{
    // Stricter than TmdbApiClient::getJson: a 204, for instance, counts as no answer here.
    if (response.statusCode != 200)
        return std::nullopt;
    try {
        // The bytes are decoded by their declared charset and encoded again, so the parser gets
        // UTF-8 whatever the server sent. The array needs a name because the parser reads through
        // iterators into it.
        const QByteArray utf8 = response.textByDeclaredCharset().toUtf8();
        return parseJson(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

// A wait of at least the (scaled) duration: a coarse timer may fire up to 5 % early.
QCoro::Task<void> retryWait(std::chrono::milliseconds nominal)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // The timer must be running before it is awaited, since QCoro does not suspend on an inactive
    // one and the retry would follow at once.
    Clock::start(timer, nominal);
    co_await timer;
}

// Calls request anew for each attempt, because a finished task can't be run again. The callers'
// lambdas capture their locals by reference, which holds because those callers await this task
// while their own frames stay alive.
template<typename Request> QCoro::Task<Json> withTmdbRetry(Request request)
{
    for (int attempt = 1;; ++attempt) {
        // Carries the failure out of the handler: C++ allows no co_await inside a catch block, and
        // the wait below needs one.
        std::exception_ptr failure;
        try {
            co_return co_await request();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure outside the retry classes ends the loop on the first attempt, with its
        // original exception type kept for the caller.
        if (attempt >= kAttempts || !TMDBService::isRetryableTmdbNetworkError(failure))
            std::rethrow_exception(failure);
        co_await retryWait(kRetryWaits[attempt - 1]);
    }
}

// The direct route of a video lookup: a client of its own, no time-outs; every failure is empty.
QCoro::Task<TmdbRows> videosViaHttp(TmdbSettings settings, QString path)
{
    // Makes a single attempt. A wrong status, unreadable JSON and an answer without usable rows
    // all reach the empty list at the end, just as an exception does.
    try {
        const TmdbHttpClient client(settings, TmdbRequestOptions {jsonCloseHeaders(), std::nullopt, std::nullopt});
        const TmdbHttpResponse response = co_await client.get(path, {});
        const std::optional<Json> answer = readDirectAnswer(response);
        if (answer && answer->is_object()) {
            if (auto rows = TmdbAnswers::readRows(*answer, "results", true))
                co_return std::move(*rows);
        }
    } catch (...) {
        logIgnoredFailure(lcCatalogue, "the direct TMDB list");
    }
    co_return TmdbRows {};
}

// An answer that arrives but yields no rows goes to the direct route too, not just a thrown
// failure. At worst this makes four requests: three through the API client and one direct. The
// query is not handed on, so a language given here does not limit the direct list.
QCoro::Task<TmdbRows> videos(TmdbApiClient api, TmdbSettings settings, QString path, TmdbQuery query)
{
    try {
        // path is captured by reference and read again on each attempt, so it may be moved from
        // only after this call, as the last line does.
        const Json answer = co_await withTmdbRetry([&] { return api.getJson(path, query); });
        if (auto rows = TmdbAnswers::readRows(answer, "results", false))
            co_return std::move(*rows);
    } catch (...) {
        // falls through to the direct route
        logIgnoredFailure(lcCatalogue, "the TMDB list through the client");
    }
    co_return co_await videosViaHttp(std::move(settings), std::move(path));
}

// key is kept as a bare pointer across the waits, so pass a string literal or something else that
// outlives the task. Failures are not caught here: they surface when the caller awaits the result.
QCoro::Task<TmdbRows> apiRows(TmdbApiClient api, QString path, TmdbQuery query, const char *key, bool retry)
{
    // (no co_await inside ?: — g++ 12 miscompiles it)
    Json answer;
    if (retry)
        answer = co_await withTmdbRetry([&] { return api.getJson(path, query); });
    else
        answer = co_await api.getJson(path, query);
    auto rows = TmdbAnswers::readRows(answer, key, false);
    if (!rows)
        throw shapeError(key);
    co_return std::move(*rows);
}

// Reads the "cast" rows of one direct answer, without retry. The client is taken by value so that
// the coroutine frame owns it after the service is gone.
QCoro::Task<TmdbRows> personCredits(TmdbHttpClient client, QString path)
{
    try {
        const std::optional<Json> answer = readDirectAnswer(co_await client.get(path, {}));
        if (answer) {
            if (auto rows = TmdbAnswers::readRows(*answer, "cast", true))
                co_return std::move(*rows);
        }
    } catch (...) {
        logIgnoredFailure(lcCatalogue, "the direct TMDB cast");
    }
    co_return TmdbRows {};
}

// Takes the id from the first row and looks at no other, so TMDB's own ordering decides between
// people of the same name.
QCoro::Task<std::optional<qint64>> personSearch(TmdbHttpClient client, QString path, TmdbQuery query)
{
    try {
        const std::optional<Json> answer = readDirectAnswer(co_await client.get(path, query));
        if (!answer)
            co_return std::nullopt;
        const std::optional<TmdbRows> rows = TmdbAnswers::readRows(*answer, "results", true);
        // The emptiness test has to come before front(), which is undefined on an empty list.
        if (!rows || rows->empty())
            co_return std::nullopt;
        co_return TmdbAnswers::firstId(rows->front());
    } catch (...) {
        logIgnoredFailure(lcCatalogue, "the TMDB id lookup");
    }
    co_return std::nullopt;
}

} // namespace

// ---- clients ----

namespace {

TmdbHttpError badStatusError(int status, const QString &path)
{
    return TmdbHttpError(TmdbFailureKind::BadStatus,
                         QStringLiteral("TMDB answered with status %1 (GET %2)").arg(status).arg(path), status);
}

// The wording matters: isRetryableTmdbNetworkError searches the text of Unknown failures, and this
// one holds none of its phrases, so an answer that isn't JSON is not asked for again.
TmdbHttpError notJsonError(const QString &path)
{
    return TmdbHttpError(TmdbFailureKind::Unknown,
                         QStringLiteral("FormatException: TMDB answer is not JSON (GET %1)").arg(path));
}

} // namespace

TmdbHttpClient::TmdbHttpClient(TmdbSettings settings, TmdbRequestOptions options)
    : _settings(std::move(settings)), _options(std::move(options))
{}

// Joins the pairs in their given order. Encoding each part separately keeps a "&" or "=" inside a
// value from splitting the query: query with "a b&c" becomes query=a%20b%26c.
QByteArray TmdbHttpClient::encodeQuery(const TmdbQuery &query)
{
    QByteArray out;
    for (const auto &[name, value] : query) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// Not a coroutine itself: the whole request is built before it returns, and the connection's task
// gets its arguments by value, so it does not depend on this client staying alive.
QCoro::Task<TmdbHttpResponse> TmdbHttpClient::get(QString path, TmdbQuery query) const
{
    TmdbQuery full {{QStringLiteral("api_key"), _settings.apiKey}};
    // Pairs are appended, not merged, so a name that occurs twice is sent twice.
    full.append(query);
    QUrl url = _settings.apiBaseUrl;
    QString basePath = url.path();
    // Prevents a double slash at the join: "/3/" and "/movie/5/videos" give "/3/movie/5/videos".
    // path must therefore start with a slash of its own.
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    // The query travels in target alone, which keeps the API key out of url. A query or fragment
    // in the configured base URL is dropped.
    url.setQuery(QString());
    url.setFragment(QString());
    // A fully encoded path is plain ASCII, so the Latin-1 conversion loses nothing.
    const QByteArray target = url.path(QUrl::FullyEncoded).toLatin1() + '?' + encodeQuery(full);
    return TmdbConnection::get(url, target, _options);
}

TmdbApiClient::TmdbApiClient(TmdbSettings settings)
    : _http(std::move(settings), TmdbRequestOptions {jsonCloseHeaders(), kConnectTimeout, kReceiveTimeout})
{}

// The lambda takes everything as parameters because captures would live in the closure, which is
// destroyed when this function returns, while the coroutine may still be waiting.
QCoro::Task<Json> TmdbApiClient::getJson(QString path, TmdbQuery query) const
{
    // The request copies the client, so the answer may arrive after this object is gone.
    return [](TmdbHttpClient http, QString path, TmdbQuery query) -> QCoro::Task<Json> {
        const TmdbHttpResponse response = co_await http.get(path, query);
        if (response.statusCode < 200 || response.statusCode > 299)
            throw badStatusError(response.statusCode, path);
        try {
            // The body is parsed as it came, without regard to the charset its Content-Type names,
            // unlike in readDirectAnswer.
            co_return parseJson(response.body.constBegin(), response.body.constEnd());
        } catch (const Json::exception &) {
            throw notJsonError(path);
        }
    }(_http, std::move(path), std::move(query));
}

// ---- service ----

TmdbSettings TmdbSettings::fromAppConfig()
{
    return TmdbSettings {QUrl(AppConfig::tmdbApiBaseUrl()), AppConfig::tmdbApiKey()};
}

TMDBService::TMDBService() : TMDBService(TmdbSettings::fromAppConfig())
{}

// Members are initialised in the order of their declaration, so the move must stay with the last
// one declared. Moved earlier, the settings would reach the later members emptied.
TMDBService::TMDBService(TmdbSettings settings)
    : _settings(settings), tmdbWithCustomLogs(settings), _tmdbHttpClient(std::move(settings), TmdbRequestOptions {})
{}

QCoro::Task<TmdbRows> TMDBService::getMovieVideos(qint64 tmdbId) const
{
    return videos(tmdbWithCustomLogs, _settings, QStringLiteral("/movie/%1/videos").arg(tmdbId),
                  {{QStringLiteral("language"), kLanguage}});
}

// Sends no language, unlike the movie lookup.
QCoro::Task<TmdbRows> TMDBService::getTvVideos(qint64 tmdbId) const
{
    return videos(tmdbWithCustomLogs, _settings, QStringLiteral("/tv/%1/videos").arg(tmdbId), {});
}

// Asks for the first page alone and makes one attempt, so a brief network failure reaches the
// caller directly.
QCoro::Task<TmdbRows> TMDBService::searchMovies(QString query) const
{
    return apiRows(tmdbWithCustomLogs, QStringLiteral("/search/movie"),
                   {{QStringLiteral("query"), query},
                    {QStringLiteral("include_adult"), QStringLiteral("false")},
                    {QStringLiteral("language"), kLanguage},
                    {QStringLiteral("region"), kRegion},
                    {QStringLiteral("page"), QStringLiteral("1")}},
                   "results", false);
}

QCoro::Task<TmdbRows> TMDBService::searchTvShows(QString query) const
{
    return apiRows(tmdbWithCustomLogs, QStringLiteral("/search/tv"),
                   {{QStringLiteral("query"), query},
                    {QStringLiteral("language"), kLanguage},
                    {QStringLiteral("page"), QStringLiteral("1")}},
                   "results", false);
}

QCoro::Task<TmdbRows> TMDBService::getCredits(qint64 tmdbId, bool isMovie) const
{
    if (!isMovie && tmdbId < 1) {
        // The coroutine delivers the error when the task is awaited, like the other failures of
        // this method. Without the co_return after the throw, the lambda would be an ordinary
        // function and would throw at the call.
        return []() -> QCoro::Task<TmdbRows> {
            throw PlainException(QStringLiteral("TMDB TV id must be positive"));
            co_return TmdbRows {};
        }();
    }
    const QString path
        = isMovie ? QStringLiteral("/movie/%1/credits").arg(tmdbId) : QStringLiteral("/tv/%1/credits").arg(tmdbId);
    // Credits are retried, unlike the two title searches.
    return apiRows(tmdbWithCustomLogs, path, {}, "cast", true);
}

QCoro::Task<TmdbRows> TMDBService::getPersonMovieCredits(qint64 personId) const
{
    return personCredits(_tmdbHttpClient, QStringLiteral("/person/%1/movie_credits").arg(personId));
}

QCoro::Task<TmdbRows> TMDBService::getPersonTvCredits(qint64 personId) const
{
    return personCredits(_tmdbHttpClient, QStringLiteral("/person/%1/tv_credits").arg(personId));
}

QCoro::Task<std::optional<qint64>> TMDBService::searchPersonIdByName(QString name) const
{
    const QString trimmed = name.trimmed();
    // A blank name is answered with none, without a request.
    if (trimmed.isEmpty())
        return []() -> QCoro::Task<std::optional<qint64>> { co_return std::nullopt; }();
    return personSearch(_tmdbHttpClient, QStringLiteral("/search/person"), {{QStringLiteral("query"), trimmed}});
}

std::optional<Json> TMDBService::pickBestYoutubeTrailer(const TmdbRows &videos)
{
    return TmdbAnswers::pickBestYoutubeTrailer(videos);
}

// error must not be null, as rethrowing a null exception_ptr is undefined. Rethrowing is how its
// type is found.
bool TMDBService::isRetryableTmdbNetworkError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TmdbHttpError &e) {
        switch (e.kind()) {
        case TmdbFailureKind::ConnectionError:
        case TmdbFailureKind::ReceiveTimeout:
        case TmdbFailureKind::SendTimeout:
            return true;
        // Unknown covers many causes, so the message text decides, and the match is
        // case-sensitive. Changing how the connection words these failures changes what is
        // retried.
        case TmdbFailureKind::Unknown: {
            const QString text = e.message();
            return text.contains(QLatin1String("Connection closed")) || text.contains(QLatin1String("SocketException"))
                   || text.contains(QLatin1String("HandshakeException"));
        }
        // Connect time-outs, bad certificates and bad statuses end here and are not retried.
        default:
            return false;
        }
    } catch (...) {
        // Errors of other types land here, among them the PlainException from shapeError.
        logIgnoredFailure(lcCatalogue, "tmdb: classifying a failure");
        return false;
    }
}
