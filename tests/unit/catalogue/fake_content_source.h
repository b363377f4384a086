/*
 * Gives the provider tests a source without a network. List and detail calls turn their arguments
 * into a key and pass it to arrive(), which logs it, yields to the event loop and waits while the
 * key is held; the answer is then looked up by that same key. signedGet takes the same path but
 * answers from raw instead of answers. Waiting calls are woken through one shared gate, so the
 * code needs a running event loop to make progress.
 */
#pragma once
// A scripted ContentSource: answers by request key, can hold any request until released, and
// logs the keys in the order the requests were sent.
#include "providers/content_provider.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

// The signal carries no key: a release wakes all waiting requests, and each one checks for itself
// whether it may go on.
class FakeGate : public QObject {
    Q_OBJECT
signals:
    void released();
};

class FakeContentSource : public ContentSource {
public:
    // Keys: "top10/movies", "movies?page=2", "series/latest-episodes?page=1", "latest-episodes",
    // "discover/animes", "details/series/7", "GET <url>". Missing list answers are [] (what a
    // failed request gives); missing details are none.
    QHash<QString, Json> answers;
    QHash<QString, HttpResponse> raw;
    QSet<QString> held;
    QStringList log;
    // Counts requests that have been logged but not yet let through, the held ones included.
    int inFlight = 0;
    HttpHeaders lastHeaders;

    // The key is removed before the signal is sent, because a woken request looks in held again
    // and would go back to waiting if it still found its key there.
    void release(const QString &key)
    {
        held.remove(key);
        emit gate.released();
    }
    void releaseAll()
    {
        held.clear();
        emit gate.released();
    }
    int count(const QString &key) const { return int(log.count(key)); }

    QCoro::Task<Json> getTop10Movies() override { return list("top10/movies"); }
    QCoro::Task<Json> getTop10Series() override { return list("top10/series"); }
    QCoro::Task<Json> getTop10Animes() override { return list("top10/animes"); }
    QCoro::Task<Json> getLatestMovies(Paging p) override { return list(paged("movies", p)); }
    QCoro::Task<Json> getLatestSeries(Paging p) override { return list(paged("series", p)); }
    QCoro::Task<Json> getLatestAnimes(Paging p) override { return list(paged("animes", p)); }
    QCoro::Task<Json> getLatestEpisodes() override { return list("latest-episodes"); }
    QCoro::Task<Json> getLatestSeriesEpisodes(int page) override
    {
        return list("series/latest-episodes?page=" + QString::number(page));
    }
    QCoro::Task<Json> getLatestEpisodeAnimes(int page) override
    {
        return list("animes/latest-episodes?page=" + QString::number(page));
    }
    // The filter arguments are left out of the key, so one scripted answer serves any combination
    // of them.
    QCoro::Task<Json> getDiscoverMovies(QString, QString, QString) override { return list("discover/movies"); }
    QCoro::Task<Json> getDiscoverSeries(QString, QString, QString) override { return list("discover/series"); }
    QCoro::Task<Json> getDiscoverAnimes(QString, QString, QString) override { return list("discover/animes"); }
    QCoro::Task<std::optional<Json>> getMovieDetails(qint64 id) override { return details("movies", id); }
    QCoro::Task<std::optional<Json>> getSeriesDetails(qint64 id) override { return details("series", id); }
    QCoro::Task<std::optional<Json>> getAnimeDetails(qint64 id) override { return details("animes", id); }
    QCoro::Task<HttpResponse> signedGet(QUrl uri, HttpHeaders headers) override
    {
        const QString key = "GET " + uri.toString();
        // Stored before the wait, so the headers can be checked even while the request is held.
        lastHeaders = headers;
        co_await arrive(key);
        co_return raw.value(key, HttpResponse {404, {}, {}});
    }

    FakeGate gate;

private:
    static QString paged(const char *path, Paging p)
    {
        // The limit is not part of the key, so a different page size would otherwise go unnoticed.
        Q_ASSERT(p.limit == 20);
        return QString::fromLatin1(path) + "?page=" + QString::number(p.page);
    }
    // The key is taken by value: the coroutine goes on using it after its first suspension, when a
    // caller's temporary would be gone.
    QCoro::Task<void> arrive(QString key)
    {
        log << key;
        ++inFlight;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0)); // answers always come later
        // A loop and not a single wait, since a release of some other key wakes this request too.
        while (held.contains(key))
            co_await qCoro(&gate, &FakeGate::released);
        --inFlight;
    }
    QCoro::Task<Json> list(QString key)
    {
        co_await arrive(key);
        // The lookup comes after the wait, so a test can still change or remove the answer while
        // the request is held.
        co_return answers.value(key, Json::array());
    }
    QCoro::Task<std::optional<Json>> details(const char *path, qint64 id)
    {
        const QString key = QStringLiteral("details/%1/%2").arg(QLatin1String(path)).arg(id);
        co_await arrive(key);
        // A missing entry becomes nullopt, while a stored one is passed on as it is, so malformed
        // JSON reaches the provider's own reader.
        if (!answers.contains(key))
            co_return std::nullopt;
        co_return answers.value(key);
    }
};
