#pragma once
#include "models/watchlist_item.h"

#include <QList>
#include <qcoro/qcorotask.h>

// The stored watchlist: one JSON array text under "user_watchlist", one entry per content id and
// type, no size limit. Stateless; its users create it. No operation raises.
class WatchlistService {
public:
    static const QString storageKey;    // "user_watchlist"
    static const QString unreadableKey; // "user_watchlist_unreadable"

    // All stored entries in stored order; empty when nothing is stored or it cannot be read.
    QCoro::Task<QList<WatchlistItem>> getWatchlist();
    // Adds the title, or renews the entry of the same id and type in place (its id and note stay).
    // true when the list was written.
    QCoro::Task<bool> addToWatchlist(Content content);
    // Removes every entry of that id and type; true when the list was written (also when nothing matched).
    QCoro::Task<bool> removeFromWatchlist(qint64 contentId, ContentType type);
};
