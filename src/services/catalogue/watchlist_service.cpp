/*
 * Turns watchlist calls into turns on one queue of the StoredList helpers, all against the same
 * storage key. Reading hands back the list; adding and removing pass a lambda that edits the list
 * in place, matching entries by content id and type together.
 */
#include "services/catalogue/watchlist_service.h"

#include "services/catalogue/stored_list.h"
#include "utils/clock.h"
#include "toolkit/preferences_store.h"

#include <algorithm>

const QString WatchlistService::storageKey = QStringLiteral("user_watchlist");
const QString WatchlistService::unreadableKey = QStringLiteral("user_watchlist_unreadable");

namespace {

StoredListQueue &queue()
{
    // Built on first use and kept for the whole run, so separate service objects still share one
    // queue.
    static StoredListQueue q;
    return q;
}

} // namespace

QCoro::Task<QList<WatchlistItem>> WatchlistService::getWatchlist()
{
    co_return co_await StoredList::readInTurn<WatchlistItem>(queue(), storageKey);
}

QCoro::Task<bool> WatchlistService::addToWatchlist(Content content)
{
    co_return co_await StoredList::editInTurn<WatchlistItem>(
        queue(), storageKey, "watchlist: add failed:", [&](QList<WatchlistItem> &items) {
            auto it = std::find_if(items.begin(), items.end(), [&](const WatchlistItem &item) {
                return item.content().id() == content.id() && item.content().type() == content.type();
            });
            // The search has to end before content is moved from. A new entry takes the current
            // time in milliseconds as its id.
            if (it == items.end())
                items.append(WatchlistItem(Clock::nowMsSinceEpoch(), std::move(content), Clock::now()));
            else
                *it = WatchlistItem(it->id(), std::move(content), Clock::now(), it->note());
        });
}

QCoro::Task<bool> WatchlistService::removeFromWatchlist(qint64 contentId, ContentType type)
{
    co_return co_await StoredList::editInTurn<WatchlistItem>(
        queue(), storageKey, "watchlist: removal failed:", [&](QList<WatchlistItem> &items) {
            items.removeIf([&](const WatchlistItem &item) {
                return item.content().id() == contentId && item.content().type() == type;
            });
        });
}
