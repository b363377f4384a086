/*
 * Holds the last loaded watchlist and a membership map built from it, which the lookups, the
 * category filter and the statistics read without asking the service. Adding and removing write
 * through the service and then reload everything instead of editing the list here, so list and map
 * change together.
 */
#include "providers/watchlist_provider.h"
#include "utils/log.h"

#include "toolkit/task.h"

#include <QDebug>

WatchlistProvider::WatchlistProvider(QObject *parent) : QObject(parent)
{}

// The type is part of the key, so id 42 as a movie and id 42 as a series are two separate entries.
QString WatchlistProvider::membershipKey(qint64 contentId, ContentType type)
{
    return QString::number(contentId) + QLatin1Char('_') + contentTypeText(type);
}

QCoro::Task<void> WatchlistProvider::loadWatchlist()
{
    auto alive = mounted(this);
    _isLoading = true;
    emit changed();
    try {
        QList<WatchlistItem> items = co_await _service.getWatchlist();
        if (!alive)
            co_return;
        // List and map are rebuilt with no await in between, so no reader sees them from different
        // loads. A failed read never gets here and leaves the previous content in place.
        _items = std::move(items);
        _status.clear();
        for (const WatchlistItem &item : _items)
            _status.insert(membershipKey(item.content().id(), item.content().type()), true);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "watchlist: load failed:" << e.what();
    }
    if (!alive)
        co_return;
    _isLoading = false;
    emit changed();
}

bool WatchlistProvider::isInWatchlist(qint64 contentId, ContentType type) const
{
    return _status.value(membershipKey(contentId, type), false);
}

bool WatchlistProvider::isInWatchlist(qint64 contentId, const QString &typeText) const
{
    std::optional<ContentType> type = contentTypeFromText(typeText);
    // A text that names no known type counts as not in the watchlist.
    return type && isInWatchlist(contentId, *type);
}

QCoro::Task<bool> WatchlistProvider::toggleWatchlist(Content content)
{
    // Decided from the last loaded map, not from the service; before the first load this means an
    // add.
    if (isInWatchlist(content.id(), content.type()))
        co_return co_await removeFromWatchlist(content.id(), content.type());
    co_return co_await addToWatchlist(std::move(content));
}

QCoro::Task<bool> WatchlistProvider::addToWatchlist(Content content)
{
    auto alive = mounted(this);
    try {
        const bool written = co_await _service.addToWatchlist(std::move(content));
        if (!written || !alive)
            co_return false;
        // loadWatchlist handles std::exception itself, so true tells that the write succeeded,
        // even when the reload after it could not read the list.
        co_await loadWatchlist();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "watchlist: add failed:" << e.what();
    }
    if (alive)
        emit changed();
    co_return false;
}

QCoro::Task<bool> WatchlistProvider::removeFromWatchlist(qint64 contentId, ContentType type)
{
    auto alive = mounted(this);
    try {
        const bool written = co_await _service.removeFromWatchlist(contentId, type);
        if (!written || !alive)
            co_return false;
        // As after an add, a reload that fails to read still ends in true.
        co_await loadWatchlist();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "watchlist: removal failed:" << e.what();
    }
    if (alive)
        emit changed();
    co_return false;
}

QList<WatchlistItem> WatchlistProvider::getWatchlistByCategory(ContentType type) const
{
    QList<WatchlistItem> out;
    for (const WatchlistItem &item : _items) {
        if (item.content().type() == type)
            out.append(item);
    }
    return out;
}

QVariantMap WatchlistProvider::getWatchlistStats() const
{
    qint64 movies = 0, series = 0, animes = 0;
    for (const WatchlistItem &item : _items) {
        switch (item.content().type()) {
        case ContentType::movie:
            ++movies;
            break;
        case ContentType::series:
            ++series;
            break;
        case ContentType::anime:
            ++animes;
            break;
        }
    }
    // The total is the size of the list, not the sum of the three counters.
    return {{QStringLiteral("total"), qint64(_items.size())},
            {QStringLiteral("movies"), movies},
            {QStringLiteral("series"), series},
            {QStringLiteral("animes"), animes}};
}
