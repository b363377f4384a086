#pragma once
#include "models/watchlist_item.h"
#include "services/catalogue/watchlist_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The watchlist state object: the loaded entries and a membership map for the screens. It does not
// load at creation; until the first load every title counts as not in the watchlist.
class WatchlistProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit WatchlistProvider(QObject *parent = nullptr);

    const QList<WatchlistItem> &items() const { return _items; }
    bool isLoading() const { return _isLoading; }
    int count() const { return int(_items.size()); }
    // Membership keys "{id}_{type}" of the last load.
    const QHash<QString, bool> &status() const { return _status; }

    static QString membershipKey(qint64 contentId, ContentType type);

    // Notifies twice: loading raised, then lowered (also when reading failed).
    QCoro::Task<void> loadWatchlist();
    bool isInWatchlist(qint64 contentId, ContentType type) const;
    Q_INVOKABLE bool isInWatchlist(qint64 contentId, const QString &typeText) const;
    QCoro::Task<bool> toggleWatchlist(Content content);
    // true after a successful write and reload (two notifications); false from the service gives no
    // notification; an error on the way notifies once and gives false.
    QCoro::Task<bool> addToWatchlist(Content content);
    QCoro::Task<bool> removeFromWatchlist(qint64 contentId, ContentType type);

    QList<WatchlistItem> getWatchlistByCategory(ContentType type) const;
    // "total", "movies", "series", "animes".
    Q_INVOKABLE QVariantMap getWatchlistStats() const;

signals:
    void changed();

private:
    WatchlistService _service;
    QList<WatchlistItem> _items;
    bool _isLoading = false;
    QHash<QString, bool> _status;
};
