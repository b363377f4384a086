/*
 * Keeps the watch history as one list under a single preferences key, with at most one record per
 * unique key after a save. Reads, edits and clearing take turns in one shared queue, so that
 * overlapping calls do not work on the list at the same time. Saving and removing pass a lambda
 * that changes the list in place, while the lookups filter a copy they have read. Records are
 * matched by uniqueKey(), which the lookups by id get from a stub record.
 */
#include "services/catalogue/watch_history_service.h"
#include "utils/log.h"

#include "services/catalogue/stored_list.h"
#include "toolkit/preferences_store.h"

#include <algorithm>

// Reads, edits and clearing all use this name, so changing it would leave an already stored
// history unread.
const QString WatchHistoryService::storageKey = QStringLiteral("watch_history");
const QString WatchHistoryService::unreadableKey = QStringLiteral("watch_history_unreadable");

namespace {

// Created on first use and shared by all callers. Work on the stored list must go through this
// same queue, since a second one would not wait for the first.
StoredListQueue &queue()
{
    static StoredListQueue q;
    return q;
}

// Records with equal times keep their relative order, so a newly appended record lands behind
// older entries of the same time.
void sortNewestFirst(QList<WatchHistory> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const WatchHistory &a, const WatchHistory &b) { return a.lastWatched() > b.lastWatched(); });
}

} // namespace

QCoro::Task<QList<WatchHistory>> WatchHistoryService::getWatchHistory()
{
    co_return co_await StoredList::readInTurn<WatchHistory>(queue(), storageKey);
}

// Replaces the record with the same key or adds a new one. The outcome of the edit is not passed
// on, so callers can't tell from the result whether the save worked.
QCoro::Task<void> WatchHistoryService::saveWatchHistory(WatchHistory record)
{
    co_await StoredList::editInTurn<WatchHistory>(
        queue(), storageKey, "watch history: save failed:", [&](QList<WatchHistory> &records) {
            // Taken before the search because both branches below move the record away.
            const QString key = record.uniqueKey();
            auto it = std::find_if(records.begin(), records.end(),
                                   [&](const WatchHistory &r) { return r.uniqueKey() == key; });
            if (it != records.end())
                *it = std::move(record);
            else
                records.append(std::move(record));
            // Sorting must precede the cut, which drops the tail: with maxRecords + 1 entries the
            // one watched longest ago goes. If the list is full and the new record is older than
            // all the others, it is itself dropped.
            sortNewestFirst(records);
            if (records.size() > maxRecords)
                records.erase(records.begin() + maxRecords, records.end());
        });
}

QCoro::Task<QList<WatchHistory>> WatchHistoryService::getContinueWatching()
{
    QList<WatchHistory> records = co_await getWatchHistory();
    // A record exactly at the limit is left out. Written as a negated "less than" so that a
    // percentage that is not a number would be left out as well.
    records.removeIf([](const WatchHistory &r) { return !(r.progressPercent() < continueWatchingBelowPercent); });
    // Sorted again so that the result does not rely on the order in which the list was stored.
    sortNewestFirst(records);
    co_return records;
}

QCoro::Task<std::optional<WatchHistory>> WatchHistoryService::getWatchHistoryById(QString id, QString contentType,
                                                                                  std::optional<QString> episodeId,
                                                                                  std::optional<QString> episodeNumber,
                                                                                  std::optional<QString> seasonNumber)
{
    // Building the key through a stub applies the same rule as for saved records, so the two can't
    // drift apart.
    const QString key
        = WatchHistory::stubForEpisodeKey(contentType, id, episodeId, episodeNumber, seasonNumber).uniqueKey();
    const QList<WatchHistory> records = co_await getWatchHistory();
    // Should a key occur twice, the first record is returned, whereas getWatchHistoryMapForShow
    // keeps the last.
    for (const WatchHistory &r : records) {
        if (r.uniqueKey() == key)
            co_return r;
    }
    co_return std::nullopt;
}

QCoro::Task<WatchHistoryService::ShowMap> WatchHistoryService::getWatchHistoryMapForShow(QString id,
                                                                                         QString contentType)
{
    const QList<WatchHistory> records = co_await getWatchHistory();
    ShowMap map;
    for (const WatchHistory &r : records) {
        if (r.id() != id || r.contentType() != contentType)
            continue;
        const QString key = r.uniqueKey();
        // The map is a sequence of pairs, searched linearly so that it keeps the stored order.
        // Records with keys a, b, a give the entries a, b, where a holds the third record.
        auto it = std::find_if(map.begin(), map.end(), [&](const auto &entry) { return entry.first == key; });
        if (it != map.end())
            it->second = r; // the later record wins, at the place of the first
        else
            map.emplace_back(key, r);
    }
    co_return map;
}

QCoro::Task<bool> WatchHistoryService::removeWatchHistory(QString id, QString contentType,
                                                          std::optional<QString> episodeId,
                                                          std::optional<QString> episodeNumber,
                                                          std::optional<QString> seasonNumber)
{
    const QString key
        = WatchHistory::stubForEpisodeKey(contentType, id, episodeId, episodeNumber, seasonNumber).uniqueKey();
    co_return co_await StoredList::editInTurn<WatchHistory>(
        queue(), storageKey, "watch history: removal failed:", [&](QList<WatchHistory> &records) {
            // Removes all records with the key, not just the first match.
            records.removeIf([&](const WatchHistory &r) { return r.uniqueKey() == key; });
        });
}

QCoro::Task<bool> WatchHistoryService::removeFromHistory(QString id, QString contentType,
                                                         std::optional<QString> episodeId,
                                                         std::optional<QString> episodeNumber,
                                                         std::optional<QString> seasonNumber)
{
    co_return co_await removeWatchHistory(std::move(id), std::move(contentType), std::move(episodeId),
                                          std::move(episodeNumber), std::move(seasonNumber));
}

QCoro::Task<bool> WatchHistoryService::clearWatchHistory()
{
    // Kept in a local so that the turn lasts through both waits below. It is taken outside the try
    // block, so a failure while waiting for it reaches the caller instead of becoming false.
    auto turn = co_await queue().next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        // Drops the whole entry instead of storing an empty list.
        co_await store->remove(storageKey);
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << "watch history: clearing failed:" << e.what();
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> WatchHistoryService::clearHistory()
{
    co_return co_await clearWatchHistory();
}

// The pointer refers into map, so it is valid only while that map lives and is not changed; don't
// pass a temporary and keep the result. Null means that no entry has the key.
const WatchHistory *WatchHistoryService::find(const ShowMap &map, const QString &uniqueKey)
{
    for (const auto &entry : map) {
        if (entry.first == uniqueKey)
            return &entry.second;
    }
    return nullptr;
}
