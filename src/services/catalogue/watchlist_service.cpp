#include "services/catalogue/watchlist_service.h"

#include "services/catalogue/stored_list.h"
#include "toolkit/clock.h"
#include "toolkit/preferences_store.h"

#include <QDebug>
#include <algorithm>

const QString WatchlistService::storageKey = QStringLiteral("user_watchlist");
const QString WatchlistService::unreadableKey = QStringLiteral("user_watchlist_unreadable");

namespace {

StoredListQueue &queue()
{
    static StoredListQueue q;
    return q;
}

struct Loaded {
    QList<WatchlistItem> items;
    StoredList::Raw raw;
};

// Strict: one entry that fails (its content included) makes the whole watchlist read as empty.
Loaded load(const PreferencesStore &store)
{
    Loaded loaded;
    loaded.raw = StoredList::read(store, WatchlistService::storageKey);
    try {
        for (const Json &element : loaded.raw.array)
            loaded.items.append(WatchlistItem::fromJson(element));
    } catch (const std::exception &) {
        loaded.items.clear();
        loaded.raw.unreadable = true;
    }
    return loaded;
}

QCoro::Task<void> writeBack(PreferencesStore &store, const Loaded &loaded, const QList<WatchlistItem> &items)
{
    Json array = Json::array();
    for (const WatchlistItem &item : items)
        array.push_back(item.toJson());
    co_await StoredList::writeOver(store, WatchlistService::storageKey, loaded.raw, array);
}

} // namespace

QCoro::Task<QList<WatchlistItem>> WatchlistService::getWatchlist()
{
    auto turn = co_await queue().next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        co_return load(*store).items;
    } catch (...) {
        co_return QList<WatchlistItem>();
    }
}

QCoro::Task<bool> WatchlistService::addToWatchlist(Content content)
{
    auto turn = co_await queue().next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        Loaded loaded = load(*store);
        QList<WatchlistItem> items = loaded.items;
        auto it = std::find_if(items.begin(), items.end(), [&](const WatchlistItem &item) {
            return item.content().id() == content.id() && item.content().type() == content.type();
        });
        if (it == items.end())
            items.append(WatchlistItem(Clock::nowMsSinceEpoch(), std::move(content), Clock::now()));
        else
            *it = WatchlistItem(it->id(), std::move(content), Clock::now(), it->note());
        co_await writeBack(*store, loaded, items);
        co_return true;
    } catch (const std::exception &e) {
        qWarning() << "watchlist: add failed:" << e.what();
        co_return false;
    }
}

QCoro::Task<bool> WatchlistService::removeFromWatchlist(qint64 contentId, ContentType type)
{
    auto turn = co_await queue().next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        Loaded loaded = load(*store);
        QList<WatchlistItem> items = loaded.items;
        items.removeIf([&](const WatchlistItem &item) {
            return item.content().id() == contentId && item.content().type() == type;
        });
        co_await writeBack(*store, loaded, items);
        co_return true;
    } catch (const std::exception &e) {
        qWarning() << "watchlist: removal failed:" << e.what();
        co_return false;
    }
}
